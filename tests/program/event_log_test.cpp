// The log of events on the scripted console: an attempt started, its link lost (written
// by the start that resumes it, with the time of its last answer) and resumed, each way
// an attempt is closed, a second program refused, an allowance granted, an event of the
// whole exam; each with the machine and the SSH client's address; `cstest log` as CSV
// in UTC and as a table in local time, of one candidate or all.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "headless.h"
#include "program.h"
#include "record.h"

namespace {

using testing_support::answer;
using testing_support::answers;
using testing_support::csv;
using testing_support::Extra;
using testing_support::on_record;
using testing_support::RecordFolder;
using testing_support::run_program;
using testing_support::whole_test;
using testing_support::with_args;
using ProgramRun = testing_support::Run;

constexpr const char* kLogHeader = "time,candidate,attempt,event,question,machine,address,detail";

std::string this_machine() {
    char name[HOST_NAME_MAX + 1] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

// A sitting of `candidate` over SSH from `address` (none: not over SSH).
Extra sitting(const RecordFolder& record, const std::string& candidate, const std::string& address) {
    Extra extra = on_record(record.database(), {"--candidate", candidate});
    extra.environment["SSH_CONNECTION"] = address.empty() ? "" : address + " 50022 10.0.0.1 22";
    return extra;
}

// The lines of `cstest log` as CSV, with `more` on its command line.
std::vector<std::string> log_lines(const RecordFolder& record, std::vector<std::string> more = {}) {
    more.insert(more.begin(), {"log", "--csv", "--record", record.database()});
    const ProgramRun run = run_program({}, "", "0", with_args(more));
    EXPECT_EQ(run.status, 0) << run.errors;
    std::vector<std::string> lines;
    std::istringstream in(run.output);
    for (std::string line; std::getline(in, line);) lines.push_back(line.substr(0, line.size() - 1));  // its CR
    return lines;
}

// A line's time, and what follows it.
std::int64_t time_of(const std::string& line) {
    std::tm utc{};
    strptime(line.substr(0, line.find(',')).c_str(), "%Y-%m-%dT%H:%M:%SZ", &utc);
    return timegm(&utc);
}
std::string after_time(const std::string& line) { return line.substr(line.find(',')); }

// Five answers 10 s apart from 1000 over one link, then the program is lost; the next
// start, over another link, resumes at question 6 at 1200, answers it at 1300 and
// leaves by Esc at 1400. Meanwhile the examiner gives back ten minutes.
TEST(EventLog, ShowsTheLinkLostAtTheLastAnswerAndTheResumption) {
    const RecordFolder record;
    ASSERT_EQ(run_program(whole_test(), answers(5), "1000 1010 1020 1030 1040 1050", sitting(record, "ivanov", "10.1.2.3"))
                  .status,
              console::headless::kOutOfKeys);
    Extra examiner = with_args({"allow", "ivanov", "--minutes", "10", "--reason", "сбой сети", "--record", record.database()});
    examiner.environment["SUDO_USER"] = "petrova";
    const std::int64_t before = std::time(nullptr);
    ASSERT_EQ(run_program({}, "", "0", examiner).status, 0);
    const std::int64_t after = std::time(nullptr);
    ASSERT_EQ(run_program(whole_test(), answer(6, true) + "Esc", "1200 1300 1400", sitting(record, "ivanov", "10.9.9.9"))
                  .status,
              0);

    const std::string machine = this_machine();
    const std::vector<std::string> lines = log_lines(record);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], kLogHeader);
    EXPECT_EQ(lines[1], "1970-01-01T00:16:40Z,ivanov,1,started,," + machine + ",10.1.2.3,");
    // The last answer's time, where the lost program sat.
    EXPECT_EQ(lines[2], "1970-01-01T00:17:30Z,ivanov,1,lost,," + machine + ",10.1.2.3,");
    EXPECT_EQ(lines[3], "1970-01-01T00:20:00Z,ivanov,1,resumed,6," + machine + ",10.9.9.9,");
    EXPECT_EQ(lines[4], "1970-01-01T00:23:20Z,ivanov,1,left,," + machine + ",10.9.9.9,");
    EXPECT_EQ(after_time(lines[5]), ",ivanov,1,allowance,," + machine +
                                        ",,\"ещё минут: 10, незакрытой попытке; разрешил: petrova; причина: сбой сети\"");
    EXPECT_GE(time_of(lines[5]), before);
    EXPECT_LE(time_of(lines[5]), after);

    // A terminal's table: local time with its zone, the machine and address as one place.
    Extra table = with_args({"log", "--record", record.database()});
    table.environment["TZ"] = "XYZ-3";
    const ProgramRun shown = run_program({}, "", "0", table);
    ASSERT_EQ(shown.status, 0) << shown.errors;
    std::istringstream rows(shown.output);
    std::vector<std::string> row(3);
    for (std::string& line : row) std::getline(rows, line);
    EXPECT_EQ(row[0].rfind("Время", 0), 0u) << row[0];
    EXPECT_EQ(row[1].rfind("1970-01-01 03:16:40 XYZ  ivanov    1        начата", 0), 0u) << row[1];
    EXPECT_NE(row[1].find(machine + " (10.1.2.3)"), std::string::npos) << row[1];
    EXPECT_EQ(row[2].rfind("1970-01-01 03:17:30 XYZ  ivanov    1        связь потеряна", 0), 0u) << row[2];
}

// How an attempt is closed, and the event that says so.
struct Closing {
    const char* name;
    std::string keys;
    const char* clock;  // from 100
    const char* ended;  // when the event says it was closed
    const char* event;  // the last, after "started"
};

void PrintTo(const Closing& c, std::ostream* os) { *os << c.name; }

class ClosingEvent : public ::testing::TestWithParam<Closing> {};

TEST_P(ClosingEvent, IsWrittenWithTheAttemptsEnd) {
    const Closing& c = GetParam();
    const RecordFolder record;
    ASSERT_EQ(run_program(whole_test(), c.keys, c.clock, sitting(record, "sidorov", "")).status, 0);
    const std::string machine = this_machine();
    EXPECT_EQ(log_lines(record), (std::vector<std::string>{kLogHeader, "1970-01-01T00:01:40Z,sidorov,1,started,," + machine + ",,",
                                                           std::string(c.ended) + ",sidorov,1," + c.event + ",," + machine +
                                                               ",,"}));
}

INSTANTIATE_TEST_SUITE_P(
    EventLog, ClosingEvent,
    ::testing::Values(Closing{"esc", answers(2) + "Esc", "100 200 250 300", "1970-01-01T00:05:00Z", "left"},
                      Closing{"at_the_last_question", answers(80) + "Enter", "100 101 102 103 300", "1970-01-01T00:05:00Z",
                              "finished"},
                      Closing{"by_the_limit", answers(2) + "Enter", "100 200 10400", "1970-01-01T02:53:20Z", "time"}),
    [](const auto& test) { return std::string(test.param.name); });

// A second program of the candidate, while the first waits at question 3: refused, and
// the refusal kept as an event of the first program's attempt, with the second's place.
TEST(EventLog, KeepsASecondProgramsRefusal) {
    const RecordFolder record;
    testing_support::StartedProgram first(whole_test(), answers(2) + "Pause Esc", "0 10 20 30",
                                          sitting(record, "kuznetsov", "10.0.0.5"));
    ASSERT_TRUE(first.paused());
    const std::int64_t before = std::time(nullptr);
    const ProgramRun second = run_program(whole_test(), "Enter", "0", sitting(record, "kuznetsov", "10.0.0.6"));
    const std::int64_t after = std::time(nullptr);
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.errors.find("кандидат kuznetsov уже проходит тест в другой программе"), std::string::npos)
        << second.errors;
    first.go_on();
    EXPECT_EQ(first.wait().status, 0);

    const std::string machine = this_machine();
    const std::vector<std::string> lines = log_lines(record);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "1970-01-01T00:00:00Z,kuznetsov,1,started,," + machine + ",10.0.0.5,");
    EXPECT_EQ(lines[2], "1970-01-01T00:00:30Z,kuznetsov,1,left,," + machine + ",10.0.0.5,");
    EXPECT_EQ(after_time(lines[3]), ",kuznetsov,1,refused,," + machine + ",10.0.0.6,");
    EXPECT_GE(time_of(lines[3]), before);
    EXPECT_LE(time_of(lines[3]), after);
}

// `log NAME`: the candidate's events and those of the whole exam (as an amendment of
// the key writes them through record_event); an unknown name is said, status 1.
TEST(EventLog, OfOneCandidateKeepsTheirsAndTheExams) {
    const RecordFolder record;
    ASSERT_EQ(run_program(whole_test(), answers(1) + "Esc", "100 200 300", sitting(record, "ivanov", "")).status, 0);
    ASSERT_EQ(run_program(whole_test(), answers(1) + "Esc", "400 500 600", sitting(record, "petrov", "")).status, 0);
    record::Event amended;
    amended.happening = record::Happening::kAmended;
    amended.at = 700;
    amended.question = 12;
    amended.seat = {"examiners", "10.0.0.9"};
    amended.detail = "ключ B";
    std::string error;
    ASSERT_TRUE(record::record_event(record.database(), amended, [](const std::string&) {}, error)) << error;

    const std::vector<std::string> lines = log_lines(record, {"petrov"});
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1].substr(0, 38), "1970-01-01T00:06:40Z,petrov,1,started,");
    EXPECT_EQ(lines[2].substr(0, 35), "1970-01-01T00:10:00Z,petrov,1,left,");
    EXPECT_EQ(lines[3], "1970-01-01T00:11:40Z,,,amended,12,examiners,10.0.0.9,ключ B");

    const ProgramRun unknown = run_program({}, "", "0", with_args({"log", "sidorov", "--record", record.database()}));
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.output, "");
    EXPECT_EQ(unknown.errors, "cstest log: в записи " + record.database() + " нет ни попыток, ни событий кандидата sidorov\n");
}

}  // namespace
