// `cstest status` through the real program (the scripted console), on either engine:
// an attempt while its program runs, held on a question; after its program ended
// without closing it (its link lost: away); after it was closed (closed today); an
// attempt closed on an earlier day left out; the table in local time with its zone;
// and --watch refused where there is no terminal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <ctime>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "headless.h"
#include "postgres_database.h"
#include "program.h"

namespace {

using testing_support::answers;
using testing_support::Extra;
using testing_support::on_record;
using testing_support::RecordFolder;
using testing_support::run_program;
using testing_support::StartedProgram;
using testing_support::whole_test;
using testing_support::with_args;
using ProgramRun = testing_support::Run;
using namespace std::chrono_literals;

constexpr const char* kStatusHeader =
    "candidate,attempt,running,state,question,answered,minutes_used,minutes_allowed,started,last_answer,machine,address";

std::string this_machine() {
    char name[HOST_NAME_MAX + 1] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

std::vector<std::string> fields_of(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
    if (!line.empty() && line.back() == ',') fields.emplace_back();
    return fields;
}

// A record on either engine: a file, or a database of the test's own on the tests'
// PostgreSQL server.
class Status : public ::testing::TestWithParam<bool> {
protected:
    Status() {
        if (GetParam()) database_ = std::make_unique<testing_support::TestDatabase>();
    }
    std::string record() const { return database_ ? database_->uri() : folder_.database(); }

    // The lines of `status --csv`, the header checked and left out.
    std::vector<std::string> status_lines() const {
        const ProgramRun run = run_program({}, "", "0", with_args({"status", "--csv", "--record", record()}));
        EXPECT_EQ(run.status, 0) << run.errors;
        std::vector<std::string> lines;
        std::istringstream in(run.output);
        for (std::string line; std::getline(in, line);) lines.push_back(line.substr(0, line.size() - 1));  // its CR
        EXPECT_FALSE(lines.empty());
        if (!lines.empty()) {
            EXPECT_EQ(lines.front(), kStatusHeader);
            lines.erase(lines.begin());
        }
        return lines;
    }

    // The fields of the one line of `status --csv`, once its answers reach `answered`
    // (the program's last answer may still be on its way when it stops at a Pause).
    std::vector<std::string> one_attempt(int answered) const {
        std::vector<std::string> lines;
        for (const auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;
             std::this_thread::sleep_for(50ms)) {
            lines = status_lines();
            if (lines.size() == 1 && fields_of(lines[0]).size() == 12 && fields_of(lines[0])[5] == std::to_string(answered))
                break;
        }
        EXPECT_EQ(lines.size(), 1u);
        return lines.empty() ? std::vector<std::string>(12) : fields_of(lines[0]);
    }

    // A sitting of `candidate` over SSH from 10.1.2.3.
    Extra sitting(const std::string& candidate) const {
        Extra extra = on_record(record(), {"--candidate", candidate});
        extra.environment["SSH_CONNECTION"] = "10.1.2.3 50022 10.0.0.1 22";
        return extra;
    }

private:
    RecordFolder folder_;
    std::unique_ptr<testing_support::TestDatabase> database_;
};

// The scripted clock from `start` on, a reading every `step` seconds: enough for a short
// sitting.
std::string clock_from(std::int64_t start, int step = 10) {
    std::string readings;
    for (int i = 0; i < 12; ++i) readings += std::to_string(start + i * step) + " ";
    return readings;
}

// What is the same on either engine: a record on a server keeps the server's clock,
// and so its times and minutes are its own.
void expect_attempt(const std::vector<std::string>& fields, const std::string& running, const std::string& state,
                    const std::string& question, const std::string& answered) {
    ASSERT_EQ(fields.size(), 12u);
    EXPECT_EQ(fields[0], "ivanov");
    EXPECT_EQ(fields[1], "1");
    EXPECT_EQ(fields[2], running);
    EXPECT_EQ(fields[3], state);
    EXPECT_EQ(fields[4], question);
    EXPECT_EQ(fields[5], answered);
    EXPECT_EQ(fields[7], "170");
    EXPECT_EQ(fields[10], this_machine());
    EXPECT_EQ(fields[11], "10.1.2.3");
}

// Held on question 4 after three answers; then its program ends without closing the
// attempt (out of keys, as a lost link leaves it); then the next start closes it by Esc.
TEST_P(Status, FollowsAnAttemptWhileItRunsWhenItsLinkIsLostAndOnceClosed) {
    const std::int64_t start = std::time(nullptr) - 120;
    {
        StartedProgram held(whole_test(), answers(3) + "Pause", clock_from(start), sitting("ivanov"));
        ASSERT_TRUE(held.paused());
        const std::vector<std::string> running = one_attempt(3);
        expect_attempt(running, "yes", "open", "4", "3");
        if (!GetParam()) {
            // Two minutes since the start, the third answer 20 s after it, by the scripted clock.
            EXPECT_EQ(running[6], "2");
            EXPECT_EQ(running[8], fields_of(testing_support::csv("results", record()).at(1)).at(2));
        }
        EXPECT_NE(running[9], "") << "the last answer's time";
        held.go_on();
        EXPECT_EQ(held.wait().status, console::headless::kOutOfKeys);
    }
    expect_attempt(one_attempt(3), "no", "away", "4", "3");

    ASSERT_EQ(run_program(whole_test(), "Esc", clock_from(start + 60), sitting("ivanov")).status, 0);
    const std::vector<std::string> closed = one_attempt(3);
    expect_attempt(closed, "no", "left", "", "3");
    if (!GetParam()) {
        EXPECT_EQ(closed[6], "1") << "from the start to the end, not to now";
    }
}

// An attempt left open with other questions, and the candidate's program now running a
// new attempt with the shipped ones: only the new one is under way, the old one away.
TEST_P(Status, OnlyTheCandidatesLastOpenAttemptIsUnderWay) {
    testing_support::Files other = whole_test();
    other["answer.txt"] += "\r\n";
    ASSERT_EQ(run_program(other, answers(2), clock_from(std::time(nullptr)), sitting("ivanov")).status,
              console::headless::kOutOfKeys);
    StartedProgram held(whole_test(), answers(1) + "Pause", clock_from(std::time(nullptr)), sitting("ivanov"));
    ASSERT_TRUE(held.paused());
    std::vector<std::string> lines;
    for (const auto deadline = std::chrono::steady_clock::now() + 10s;
         lines.size() != 2 && std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(50ms))
        lines = status_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(fields_of(lines[0]).at(3), "away") << lines[0];
    EXPECT_EQ(fields_of(lines[1]).at(3), "open") << lines[1];
    EXPECT_EQ(fields_of(lines[0]).at(2), "yes") << "the candidate's program runs, though not this attempt";
    held.go_on();
    held.wait();
}

// The table: the time of the reading in local time with its zone; a line of the room's
// each, with the program's state, the minutes of the limit and the place.
TEST_P(Status, TableShowsTheRoomInLocalTime) {
    StartedProgram held(whole_test(), answers(2) + "Pause", clock_from(std::time(nullptr)), sitting("ivanov"));
    ASSERT_TRUE(held.paused());
    one_attempt(2);
    Extra table = with_args({"status", "--record", record()});
    table.environment["TZ"] = "XYZ-3";
    const ProgramRun shown = run_program({}, "", "0", table);
    ASSERT_EQ(shown.status, 0) << shown.errors;
    std::istringstream rows(shown.output);
    std::vector<std::string> row(4);
    for (std::string& line : row) std::getline(rows, line);
    EXPECT_NE(row[0].find(" XYZ"), std::string::npos) << row[0];
    EXPECT_EQ(row[1], "");
    EXPECT_EQ(row[2].rfind("Кандидат  №  Прогр.  Итог  Вопр  Отв.  Минуты", 0), 0u) << row[2];
    EXPECT_EQ(row[3].rfind("ivanov    1  есть    идёт  3     2     0/170", 0), 0u) << row[3];
    EXPECT_NE(row[3].find(this_machine() + " (10.1.2.3)"), std::string::npos) << row[3];
    held.go_on();
    held.wait();
}

// Another exam's record on the same server: its candidate of the same number, whose
// program runs there, is no program of this record's.
TEST(StatusOnAServer, SeesTheLocksOfItsOwnDatabaseAlone) {
    const testing_support::TestDatabase here, elsewhere;
    Extra away = on_record(here.uri(), {"--candidate", "ivanov"});
    ASSERT_EQ(run_program(whole_test(), answers(1), "0 10 20", away).status, console::headless::kOutOfKeys);
    StartedProgram running(whole_test(), answers(1) + "Pause", "0 10 20", on_record(elsewhere.uri(), {"--candidate", "ivanov"}));
    ASSERT_TRUE(running.paused());
    const std::vector<std::string> there = testing_support::csv("status", elsewhere.uri());
    ASSERT_EQ(there.size(), 2u);
    EXPECT_EQ(there[1].rfind("ivanov,1,yes,open,", 0), 0u) << there[1];
    const std::vector<std::string> lines = testing_support::csv("status", here.uri());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].rfind("ivanov,1,no,away,", 0), 0u) << lines[1];
    running.go_on();
    running.wait();
}

INSTANTIATE_TEST_SUITE_P(Status, Status, ::testing::Values(false, true),
                         [](const auto& test) { return std::string(test.param ? "postgres" : "sqlite"); });

// "Today" is the local date of the machine that runs the command: an attempt closed on
// an earlier day is left out, while one left open then is shown, away.
TEST(StatusOfAFile, LeavesOutWhatWasClosedOnAnEarlierDay) {
    const RecordFolder record;
    Extra closed = on_record(record.database(), {"--candidate", "petrov"});
    ASSERT_EQ(run_program(whole_test(), answers(1) + "Esc", "100 110 120", closed).status, 0);
    Extra open = on_record(record.database(), {"--candidate", "sidorov"});
    ASSERT_EQ(run_program(whole_test(), answers(2), "200 210 220", open).status, console::headless::kOutOfKeys);
    const std::vector<std::string> lines = testing_support::csv("status", record.database());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].rfind("sidorov,1,no,away,3,2,", 0), 0u) << lines[1];
}

// --watch draws on a terminal: with its output in a pipe it is refused, and with --csv.
TEST(StatusOfAFile, WatchIsRefusedWithoutATerminal) {
    const RecordFolder record;
    const ProgramRun piped = run_program({}, "", "0", with_args({"status", "--watch", "--record", record.database()}));
    EXPECT_EQ(piped.status, 2);
    EXPECT_EQ(piped.output, "");
    EXPECT_NE(piped.errors.find("cstest status: --watch рисует на терминале"), std::string::npos) << piped.errors;
    const ProgramRun both = run_program({}, "", "0", with_args({"status", "--watch", "--csv"}));
    EXPECT_EQ(both.status, 2);
    EXPECT_NE(both.errors.find("--csv и --watch вместе не даются"), std::string::npos) << both.errors;
}

}  // namespace
