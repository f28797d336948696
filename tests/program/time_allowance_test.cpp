// Minutes the examiner grants, on the scripted clock: the limit that the test checks
// between questions becomes 170 and the minutes granted to the attempt, whether they
// were granted before it, while it runs (read at a later check), while its program was
// away (read at the resume), or for every attempt; an attempt the limit ended stays
// ended; results shows each attempt's limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "headless.h"
#include "program.h"

namespace {

using testing_support::answer;
using testing_support::answers;
using testing_support::csv;
using testing_support::on_record;
using testing_support::RecordFolder;
using testing_support::run_program;
using testing_support::whole_test;
using testing_support::with_args;
using ProgramRun = testing_support::Run;

const char* const kCandidate = "ivanov";

// The clock of a sitting: questions 1 to 6 answered in the first minutes, then 7 at
// 171:40, 8 at 178:20, 9 at 181:40 and 10 at 186:40. Checked after each answer, a limit
// of 170 minutes ends the attempt after question 7, one of 180 after question 9, one of
// 185 after question 10.
const char* const kClock = "0 60 120 180 240 300 360 10300 10700 10900 11200";
const int kEnoughAnswers = 10;
const std::string kWholeSitting = answers(kEnoughAnswers) + "Enter";

// The same sitting stopped at question 4, for the examiner to act during it.
std::string paused_sitting() {
    std::string keys = "Enter ";
    for (int n = 1; n <= kEnoughAnswers; ++n) keys += (n == 4 ? "Pause " : "") + answer(n, n % 2 == 1);
    return keys + "Enter";
}

// A step of a candidate's day: the examiner's grant of minutes (for every attempt or
// not, and what allow says it went to), a sitting, a sitting during which the minutes
// are granted, one left by Esc right after they are granted, or a sitting whose program
// is lost at question 4 and one that resumes it.
struct Step {
    enum Kind { kGrant, kSit, kGrantDuring, kGrantThenLeave, kLoseLink, kResume } kind;
    int minutes = 0;
    bool every_attempt = false;
    const char* went_to = "";
};

Step grant(int minutes, const char* went_to, bool every_attempt = false) {
    return {Step::kGrant, minutes, every_attempt, went_to};
}
Step sit() { return {Step::kSit}; }
Step grant_during(int minutes) { return {Step::kGrantDuring, minutes, false, "для незакрытой попытки"}; }
Step grant_then_leave(int minutes) { return {Step::kGrantThenLeave, minutes, false, "для незакрытой попытки"}; }
Step lose_link() { return {Step::kLoseLink}; }
Step resume() { return {Step::kResume}; }

struct AllowanceCase {
    const char* name;
    std::vector<Step> steps;
    // Each attempt as results has it at the end: its ending, answers and limit.
    std::vector<std::string> attempts;
};

void PrintTo(const AllowanceCase& c, std::ostream* os) { *os << c.name; }

class MinutesGranted : public ::testing::TestWithParam<AllowanceCase> {};

void expect_grant(const RecordFolder& record, const Step& step) {
    std::vector<std::string> args = {"allow", kCandidate, "--minutes", std::to_string(step.minutes), "--record",
                                     record.database()};
    if (step.every_attempt) args.push_back("--every-attempt");
    const ProgramRun run = run_program({}, "", "0", with_args(args));
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.output, "кандидату ivanov добавлено минут: " + std::to_string(step.minutes) + ", " + step.went_to +
                              " (запись " + record.database() + ")\n");
}

void expect_sitting(const RecordFolder& record, const std::string& keys, const std::string& clock, int status) {
    const ProgramRun run = run_program(whole_test(), keys, clock, on_record(record.database(), {"--candidate", kCandidate}));
    EXPECT_EQ(run.status, status) << run.errors;
}

void expect_grant_during(const RecordFolder& record, const Step& step, const std::string& keys) {
    testing_support::StartedProgram program(whole_test(), keys, kClock,
                                            on_record(record.database(), {"--candidate", kCandidate}));
    ASSERT_TRUE(program.paused());
    expect_grant(record, step);
    program.go_on();
    EXPECT_EQ(program.wait().status, 0);
}

void expect_step(const RecordFolder& record, const Step& step) {
    switch (step.kind) {
    case Step::kGrant: return expect_grant(record, step);
    case Step::kSit: return expect_sitting(record, kWholeSitting, kClock, 0);
    case Step::kGrantDuring: return expect_grant_during(record, step, paused_sitting());
    // Nothing is read after the grant: the close itself counts the minutes.
    case Step::kGrantThenLeave: return expect_grant_during(record, step, answers(3) + "Pause Esc");
    case Step::kLoseLink: return expect_sitting(record, answers(3), "0 60 120 180", console::headless::kOutOfKeys);
    case Step::kResume: {
        std::string keys;
        for (int n = 4; n <= kEnoughAnswers; ++n) keys += answer(n, true);
        // At 171:40 when it is resumed, then 178:20 and 181:40 at its next answers.
        return expect_sitting(record, keys + "Enter", "10300 10700 10900 11200", 0);
    }
    }
}

// The field `index` (from 0) of a CSV line without quoted commas.
std::string field(const std::string& line, int index) {
    std::istringstream fields(line);
    std::string value;
    for (int i = 0; i <= index; ++i) std::getline(fields, value, ',');
    return value;
}

TEST_P(MinutesGranted, MoveTheLimitOfTheAttemptsTheyBelongTo) {
    const RecordFolder record;
    const std::vector<Step>& steps = GetParam().steps;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i + 1));
        expect_step(record, steps[i]);
    }
    const std::vector<std::string> lines = csv("results", record.database());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(field(lines[0], 10), "limit");
    std::vector<std::string> attempts;
    for (std::size_t i = 1; i < lines.size(); ++i)
        attempts.push_back(field(lines[i], 4) + " " + field(lines[i], 5) + " " + field(lines[i], 10));
    EXPECT_EQ(attempts, GetParam().attempts);
}

INSTANTIATE_TEST_SUITE_P(
    Allowances, MinutesGranted,
    ::testing::Values(
        AllowanceCase{"none", {sit()}, {"time 7 170"}},
        // Past 170 minutes, and then out of the ten minutes more.
        AllowanceCase{"granted_before_the_attempt", {grant(10, "для следующей попытки"), sit()}, {"time 9 180"}},
        AllowanceCase{"granted_during_the_attempt", {grant_during(10)}, {"time 9 180"}},
        AllowanceCase{"granted_just_before_esc", {grant_then_leave(10)}, {"left 3 180"}},
        // Resumed at 171:40, which would end it at once, it goes on to question 5.
        AllowanceCase{"granted_while_its_program_was_away",
                      {lose_link(), grant(10, "для незакрытой попытки"), resume()},
                      {"time 5 180"}},
        AllowanceCase{"for_the_next_attempt_alone",
                      {grant(10, "для следующей попытки"), sit(), sit()},
                      {"time 9 180", "time 7 170"}},
        AllowanceCase{"for_every_attempt",
                      {grant(10, "для каждой попытки", true), sit(), sit()},
                      {"time 9 180", "time 9 180"}},
        AllowanceCase{"added_up",
                      {grant(10, "для каждой попытки", true), grant(5, "для следующей попытки"), sit(), sit()},
                      {"time 10 185", "time 9 180"}},
        // Granted once the limit has ended the attempt, they go to the next one.
        AllowanceCase{"an_attempt_the_limit_ended_stays_ended",
                      {sit(), grant(10, "для следующей попытки"), sit()},
                      {"time 7 170", "time 9 180"}}),
    [](const auto& test) { return std::string(test.param.name); });

// The screens are those of any sitting: past 170 minutes the minutes shown go on from
// the attempt's start.
TEST(Allowances, TheMinutesShownCountFromTheStart) {
    const RecordFolder record;
    ASSERT_EQ(run_program({}, "", "0", with_args({"allow", kCandidate, "--minutes", "10", "--record", record.database()}))
                  .status,
              0);
    const ProgramRun run =
        run_program(whole_test(), kWholeSitting, kClock, on_record(record.database(), {"--candidate", kCandidate}));
    ASSERT_EQ(run.status, 0) << run.errors;
    const auto ninth = std::find_if(run.frames.begin(), run.frames.end(),
                                    [](const testing_support::Frame& frame) { return frame.text(4, 75, 80) == "   9  "; });
    ASSERT_NE(ninth, run.frames.end()) << "question 9 was not shown";
    EXPECT_EQ(ninth->text(2, 75, 80), "178'  ");
}

// A grant refused for its command line leaves the record as it was, byte for byte.
TEST(Allowances, ABadGrantLeavesTheRecordAsItWas) {
    const RecordFolder record;
    ASSERT_EQ(run_program(whole_test(), answers(2), "0", on_record(record.database(), {"--candidate", kCandidate})).status,
              console::headless::kOutOfKeys);
    const auto files = [&record] {
        return testing_support::read_file(record.database()) + "|" + testing_support::read_file(record.database() + "-wal");
    };
    const std::string before = files();
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {"--minutes", "0"}, {"--minutes", "-10"}, {"--minutes", "100000"}, {"--minutes", "10", "--attempts", "1"}}) {
        std::vector<std::string> args = {"allow", kCandidate, "--record", record.database()};
        args.insert(args.end(), bad.begin(), bad.end());
        const ProgramRun run = run_program({}, "", "0", with_args(args));
        EXPECT_EQ(run.status, 2) << bad[1];
        EXPECT_EQ(files(), before) << bad[1];
    }
}

// A grant for a name the record does not know, or into a record it had to make, is
// kept, and the examiner is told so: a candidate yet to come and a mistyped name or path
// look the same to the record.
TEST(Allowances, AGrantToANameOrRecordNotThereIsKeptAndSaidSo) {
    const std::string unknown = "кандидат ivanovv в записи {record} ещё не сдавал тест: разрешение ждёт его прихода "
                                "(проверьте, верно ли написано имя)";
    const struct {
        const char* about;
        bool record_there;
        const char* candidate;
        std::vector<std::string> told;
    } cases[] = {
        {"a candidate who has sat", true, kCandidate, {}},
        {"a name the record does not know", true, "ivanovv", {unknown}},
        {"a record that was not there", false, "ivanovv", {"записи попыток {record} не было: она создана", unknown}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.about);
        const RecordFolder record;
        if (c.record_there) {
            ASSERT_EQ(run_program(whole_test(), answers(2), "0", on_record(record.database(), {"--candidate", kCandidate}))
                          .status,
                      console::headless::kOutOfKeys);
        }
        const ProgramRun run =
            run_program({}, "", "0", with_args({"allow", c.candidate, "--attempts", "1", "--record", record.database()}));
        ASSERT_EQ(run.status, 0) << run.errors;
        std::string told;
        for (std::string line : c.told)
            told += "cstest allow: " + line.replace(line.find("{record}"), 8, record.database()) + "\n";
        EXPECT_EQ(run.errors, told);
        EXPECT_EQ(csv("results", record.database()).size(), c.record_there ? 2u : 1u) << "the grant makes no attempt";
    }
}

// A record path that cannot even be looked at (a name too long for the file system) is
// the record's to refuse, with its cause, for every command that may make the record.
TEST(Allowances, APathThatCannotBeLookedAtIsRefusedWithItsCause) {
    const RecordFolder folder;
    const std::string too_long = folder.file(std::string(300, 'x') + ".db");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"allow", kCandidate, "--minutes", "5", "--record", too_long},
          std::vector<std::string>{"import", folder.database(), "--record", too_long}}) {
        SCOPED_TRACE(args.front());
        const ProgramRun run = run_program({}, "", "0", with_args(args));
        EXPECT_EQ(run.status, 1) << run.errors;
        EXPECT_EQ(run.errors.rfind("cstest " + args.front() + ": ", 0), 0u) << run.errors;
        EXPECT_EQ(run.errors.find("terminate"), std::string::npos) << run.errors;
    }
}

}  // namespace
