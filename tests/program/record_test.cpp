// The record of attempts on the scripted console: what is kept of each answer, an
// attempt resumed where its program ended, how attempts are closed, the examiner's
// lists, a record that is not the program's or not of its version, writes that fail,
// and a record that another program holds; a record on a PostgreSQL server, whose
// clock the attempts keep; attempts imported from one record into another.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "headless.h"
#include "postgres_database.h"
#include "program.h"
#include "record.h"
#include "record_fixtures.h"
#include "schema.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Extra;
using testing_support::Files;
using testing_support::Frame;
using ProgramRun = testing_support::Run;
using testing_support::run_program;
using testing_support::whole_test;

using testing_support::answer;
using testing_support::answers;
using testing_support::csv;
using testing_support::on_record;
using testing_support::RecordFolder;
using testing_support::with_args;

constexpr const char* kAttemptsHeader =
    "candidate,attempt,started,ended,ending,answered,right,wrong,score,grade,limit,seen_score,seen_grade";
constexpr const char* kAnswersHeader = "candidate,started,question,letter,right,seconds,right_when_given";
constexpr const char* kLogHeader = "time,candidate,attempt,event,question,machine,address,detail";
// The status of a run whose scripted keys are used up. The tests use it to stand for a program
// that stops in mid-attempt, since the attempt then stays open in the record.
constexpr int kOutOfKeys = console::headless::kOutOfKeys;

// ---- Resuming ----------------------------------------------------------------

TEST(Resume, GoesOnAtTheFirstUnansweredQuestionWithTheClockFromTheFirstStart) {
    const RecordFolder record;
    // Five answers, at 10 s apart, then the program ends without closing the attempt.
    const ProgramRun first = run_program(whole_test(), answers(5), "1000 1010 1020 1030 1040 1050",
                                  on_record(record.database(), {"--candidate", "ivanov"}));
    ASSERT_EQ(first.status, kOutOfKeys);

    const ProgramRun second = run_program(whole_test(), answer(6, true), "1200", on_record(record.database(), {"--candidate", "ivanov"}));
    ASSERT_GE(second.frames.size(), 2u);
    const Frame& resumed = second.frames[0];
    EXPECT_EQ(resumed.text(4, 75, 80), "   6  ") << "question 6 first, with no introduction";
    EXPECT_EQ(resumed.text(1, 6, 23), "Вопрос 6, строка 1");
    EXPECT_EQ(resumed.text(21, 1, 12), "A: Ответ A 6");
    EXPECT_EQ(resumed.text(2, 75, 80), "  3'  ") << "200 seconds since the first start";

    const auto lines = csv("answers", record.database());
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], kAnswersHeader);
    for (int n = 1; n <= 6; ++n) {
        const char letter = n % 2 == 1 || n == 6 ? testing_support::right_letter(n)
                                                 : static_cast<char>('A' + (testing_support::right_letter(n) - 'A' + 1) % 5);
        const int seconds = n <= 5 ? 10 * n : 200;
        EXPECT_EQ(lines[static_cast<std::size_t>(n)], "ivanov,1970-01-01T00:16:40Z," + std::to_string(n) + "," +
                                                          std::string(1, letter) + "," + (n % 2 == 1 || n == 6 ? "1" : "0") +
                                                          "," + std::to_string(seconds) + ",");
    }
}

TEST(Resume, CountsTheAnswersKeptAndPassesOverThePictures) {
    const RecordFolder record;
    // 46 answers kept: the resumed run starts at question 47, its text the 45th entry.
    ASSERT_EQ(run_program(whole_test(), answers(46), "0", on_record(record.database())).status, kOutOfKeys);
    // Resumes at time 0, then the Enter at 10200 seconds, 170 minutes, answers question 47 with
    // the marker still on A. The time is then over, so the next frame is the score.
    const ProgramRun second = run_program(whole_test(), "Enter", "0 10200", on_record(record.database()));
    ASSERT_GE(second.frames.size(), 2u);
    EXPECT_EQ(second.frames[0].text(1, 6, 24), "Вопрос 47, строка 1");
    // 23 right and 24 wrong with question 47 (A is wrong): raw 23 - 6 = 17, scaled 550.
    ASSERT_NE(testing_support::right_letter(47), 'A');
    // The 46 kept answers give 23 right and 23 wrong, and question 47 makes the wrong ones 24. A
    // quarter of those is taken off, 24 / 4 = 6. A resumed run that scored only its own answer
    // would show another figure.
    EXPECT_EQ(second.frames[1].text(10, 10, 23), "Вы набрали 550");
}

TEST(Resume, PastTheLimitEndsTheAttemptAtOnceWithItsScore) {
    const RecordFolder record;
    ASSERT_EQ(run_program(whole_test(), answers(3), "0 60 120 180", on_record(record.database())).status, kOutOfKeys);
    const ProgramRun second = run_program(whole_test(), "Enter", "10300", on_record(record.database()));
    EXPECT_EQ(second.status, 0);
    ASSERT_EQ(second.frames.size(), 2u);
    // Two right, one wrong: raw 2, scaled 450.
    EXPECT_EQ(second.frames[0].text(10, 10, 48), "Вы набрали 450 очков из 1000 возможных.");
    EXPECT_EQ(second.frames[0].text(2, 75, 80), "171'  ");
    const auto lines = csv("results", record.database());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].substr(lines[1].find(",1970-01-01T00:00:00Z,")),
              ",1970-01-01T00:00:00Z,1970-01-01T02:51:40Z,time,3,2,1,450,очень плохо,170,,");
}

TEST(Resume, IsNotDoneForOtherMaterialOrAnotherCandidate) {
    const RecordFolder record;
    ASSERT_EQ(run_program(whole_test(), answers(2), "0", on_record(record.database(), {"--candidate", "a"})).status, kOutOfKeys);
    // One extra line end in one file is enough to count as other material.
    Files other = whole_test();
    other["answer.txt"] += "\r\n";
    // Each case changes one thing against the first run: the files with the same candidate, then
    // the candidate with the same files. Either alone must bring back the introduction.
    for (const auto& [files, candidate] : {std::pair{other, "a"}, std::pair{whole_test(), "b"}}) {
        const ProgramRun run = run_program(files, "", "0", on_record(record.database(), {"--candidate", candidate}));
        ASSERT_FALSE(run.frames.empty());
        EXPECT_EQ(run.frames[0].text(16, 27, 40), "Желаем успеха!") << candidate;
    }
    const auto lines = csv("results", record.database());
    // Both later runs stop at the introduction, and an attempt is recorded only once that is
    // passed. The header and the first attempt are therefore the only lines.
    ASSERT_EQ(lines.size(), 2u) << "only the first run began an attempt";
    // The first attempt stays open with its two answers; a start that doesn't match it must not
    // close it.
    EXPECT_NE(lines[1].find(",open,2,"), std::string::npos) << lines[1];
}

// ---- Closing -------------------------------------------------------------------

TEST(Closing, EscLeavesTheAttemptAndTheNextStartIsANewOne) {
    const RecordFolder record;
    // The four clock values go to the introduction, the two answers and Esc, so the attempt ends
    // at 20 seconds.
    const ProgramRun left = run_program(whole_test(), answers(2) + "Esc", "0 5 9 20", on_record(record.database()));
    EXPECT_EQ(left.status, 0);
    const ProgramRun next = run_program(whole_test(), "", "100", on_record(record.database()));
    ASSERT_FALSE(next.frames.empty());
    EXPECT_EQ(next.frames[0].text(16, 27, 40), "Желаем успеха!");
    const auto lines = csv("results", record.database());
    ASSERT_EQ(lines.size(), 2u);
    // An attempt that was left keeps its counts but gets no score or grade, hence the two commas
    // at the end.
    EXPECT_NE(lines[1].find(",1970-01-01T00:00:00Z,1970-01-01T00:00:20Z,left,2,1,1,,"), std::string::npos) << lines[1];
}

TEST(Closing, TheEndScreenClosesAFinishedAttemptWithItsScoreAndGrade) {
    const RecordFolder record;
    const ProgramRun run = run_program(whole_test(), answers(80) + "Enter", "0", on_record(record.database(), {"--candidate", "petrov"}));
    EXPECT_EQ(run.status, 0);
    const auto lines = csv("results", record.database());
    ASSERT_EQ(lines.size(), 2u);
    // 40 right, 40 wrong: raw 30, scaled 660.
    EXPECT_EQ(lines[1], "petrov,1,1970-01-01T00:00:00Z,1970-01-01T00:00:00Z,finished,80,40,40,660,неплохо,170,,");
}

TEST(Closing, WithoutARecordNothingIsWritten) {
    // Esc after three answers would close an attempt in the default record, so an empty list of
    // files shows that --no-record reaches that place too.
    const ProgramRun run = run_program(whole_test(), answers(3) + "Esc", "0", with_args({"--no-record"}));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.files_left, std::vector<std::string>{});
}

// The default record: in the state folder, its folders made and all of it readable
// by its owner only.
TEST(Closing, TheDefaultRecordIsTheOwnersOnly) {
    const ProgramRun run = run_program(whole_test(), answers(1) + "Esc", "0");
    EXPECT_EQ(run.status, 0);
    const std::vector<std::string> expected = {
        "state 700",
        "state/cstest 700",
        "state/cstest/attempts.db 600",
        "state/cstest/attempts.db-lock 600",
        // The journal files, which the programs leave in place.
        "state/cstest/attempts.db-shm 600",
        "state/cstest/attempts.db-wal 600",
    };
    EXPECT_EQ(run.files_left, expected);
}

// Twenty programs on one record, made by the first of them, answering at once: every
// answer of each is kept, on either engine.
class Sharing : public ::testing::TestWithParam<bool> {};

TEST_P(Sharing, TwentyProgramsAtOnceLoseNothing) {
    const RecordFolder folder;
    const std::unique_ptr<testing_support::TestDatabase> database =
        GetParam() ? std::make_unique<testing_support::TestDatabase>() : nullptr;
    const std::string record = database ? database->uri() : folder.database();
    std::vector<std::unique_ptr<testing_support::StartedProgram>> programs;
    for (int i = 0; i < 20; ++i)
        programs.push_back(std::make_unique<testing_support::StartedProgram>(
            whole_test(), answers(80) + "Enter", "0", on_record(record, {"--candidate", "c" + std::to_string(i)})));
    for (auto& program : programs) {
        const ProgramRun run = program->wait();
        EXPECT_EQ(run.status, 0) << run.errors;
    }
    const auto lines = csv("answers", record);
    EXPECT_EQ(lines.size(), 1u + 20 * 80);
    const auto results = csv("results", record);
    ASSERT_EQ(results.size(), 21u);
    for (std::size_t i = 1; i < results.size(); ++i) EXPECT_NE(results[i].find(",finished,80,40,40,660,"), std::string::npos) << results[i];
}

INSTANTIATE_TEST_SUITE_P(Record, Sharing, ::testing::Bool(),
                         [](const auto& test) { return test.param ? "postgres" : "sqlite"; });

// ---- The examiner's lists ------------------------------------------------------

TEST(Lists, QuoteNamesForCsvAndShowNoControlCharacters) {
    const RecordFolder record;
    const std::string name = "Иванов, \"Ваня\"\x1b]0;x\x07";
    ASSERT_EQ(run_program(whole_test(), answers(1) + "Esc", "0", on_record(record.database(), {"--candidate", name})).status, 0);
    const auto lines = csv("results", record.database());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], kAttemptsHeader);
    EXPECT_EQ(lines[1].substr(0, lines[1].find(",1,1970")), "\"Иванов, \"\"Ваня\"\"?]0;x?\"");

    const ProgramRun table = run_program({}, "", "0", with_args({"results", "--record", record.database()}));
    EXPECT_EQ(table.status, 0);
    EXPECT_EQ(table.output.find('\x1b'), std::string::npos);
    EXPECT_NE(table.output.find("Кандидат"), std::string::npos);
    EXPECT_NE(table.output.find("прервана"), std::string::npos);
    EXPECT_EQ(table.output.find(" \n"), std::string::npos) << "the left attempt's empty score and grade leave blanks";
}

// Names as a careless or hostile examiner might type them. A spreadsheet would take
// the first four for formulas: each is kept as typed, behind an apostrophe, in every
// CSV; the seconds the program worked out stay a number, negative for a clock that
// was set back.
struct HostileName {
    const char* name;
    const char* field;  // as the CSV holds it
};

void PrintTo(const HostileName& c, std::ostream* os) { *os << c.name; }

class HostileNames : public ::testing::TestWithParam<HostileName> {};

TEST_P(HostileNames, AreTextInEveryCsvAndNumbersStayNumbers) {
    const HostileName& c = GetParam();
    const RecordFolder record;
    // Question 1 answered at 990 by an attempt that began at 1000.
    ASSERT_EQ(run_program(whole_test(), answers(1) + "Esc", "1000 990", on_record(record.database(), {"--candidate", c.name})).status, 0);
    const auto given = csv("answers", record.database());
    ASSERT_EQ(given.size(), 2u);
    EXPECT_EQ(given[1], std::string(c.field) + ",1970-01-01T00:16:40Z,1," + testing_support::right_letter(1) + ",1,-10,");
    const auto attempts = csv("results", record.database());
    ASSERT_EQ(attempts.size(), 2u);
    EXPECT_EQ(attempts[1].substr(0, attempts[1].find(",1,1970")), c.field);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, HostileNames,
    ::testing::Values(HostileName{"=HYPERLINK(\"http://example.com\",\"x\")", "\"'=HYPERLINK(\"\"http://example.com\"\",\"\"x\"\")\""},
                      HostileName{"+1+2", "'+1+2"}, HostileName{"-2+3", "'-2+3"}, HostileName{"@SUM(1)", "'@SUM(1)"},
                      HostileName{"Иванов-Петров", "Иванов-Петров"}),
    [](const auto& test) { return "name_" + std::to_string(test.index); });

// Columns a terminal gives a line of UTF-8 text.
std::size_t columns(const std::string& line) {
    return static_cast<std::size_t>(std::count_if(line.begin(), line.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// A name of ten thousand characters is cut to keep the table on an 80-column screen,
// with a mark, and a right-to-left override turns nothing around; CSV keeps both whole.
TEST(Lists, TerminalTablesCutALongNameAndShowNoBidirectionalControl) {
    const RecordFolder record;
    std::string long_name;
    for (int i = 0; i < 10000; ++i) long_name += "Я";
    const std::string turned = "abc\u202Edef";
    for (const std::string& name : {long_name, turned})
        ASSERT_EQ(run_program(whole_test(), answers(1) + "Esc", "0", on_record(record.database(), {"--candidate", name})).status, 0);

    const ProgramRun table = run_program({}, "", "0", with_args({"answers", "--record", record.database()}));
    ASSERT_EQ(table.status, 0) << table.errors;
    std::istringstream lines(table.output);
    std::vector<std::string> rows;
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(columns(line), 80u) << line.substr(0, 200);
        rows.push_back(line);
    }
    ASSERT_EQ(rows.size(), 3u);
    const std::size_t kept = rows[1].find("…");
    ASSERT_NE(kept, std::string::npos) << "no mark of the cut: " << rows[1].substr(0, 200);
    EXPECT_EQ(rows[1].substr(0, kept).find_first_not_of("Я"), std::string::npos) << rows[1].substr(0, kept);
    EXPECT_EQ(rows[1].rfind("Я"), kept - std::string("Я").size()) << "the name goes on after the mark";
    EXPECT_EQ(rows[2].rfind("abc?def", 0), 0u) << rows[2];
    EXPECT_EQ(table.output.find("\u202E"), std::string::npos);

    const auto whole = csv("answers", record.database());
    ASSERT_EQ(whole.size(), 3u);
    EXPECT_EQ(whole[1].rfind(long_name + ",", 0), 0u) << "CSV keeps the name whole";
}

// A copy of the record where nothing may be written (a read-only stick, another's
// folder) is read as it stands.
TEST(Lists, ReadACopyWhereNothingMayBeWritten) {
    const RecordFolder record;
    ASSERT_EQ(run_program(whole_test(), answers(2) + "Esc", "0", on_record(record.database(), {"--candidate", "kopia"})).status, 0);
    // The relative path is resolved in the run's own folder, where the prepare step puts the copy.
    Extra extra = with_args({"results", "--csv", "--record", "copy/lab.db"});
    // The superuser is not held back by permission bits, so the modes set below count only for an
    // unprivileged run.
    extra.unprivileged = true;
    extra.prepare = [&](const std::string& folder) {
        fs::create_directory(folder + "/copy");
        // Only the main file is copied, so the answers must already be in it and not in a journal
        // beside it. Copying comes before the folder loses its write permission.
        fs::copy_file(record.database(), folder + "/copy/lab.db");
        chmod((folder + "/copy/lab.db").c_str(), 0444);
        chmod((folder + "/copy").c_str(), 0555);  // no journal file can be made beside it
    };
    const ProgramRun run = run_program({}, "", "0", extra);
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_NE(run.output.find("kopia,"), std::string::npos) << run.output;
}

// ---- Records that are not the program's, or not of its version ---------------------

constexpr const char* kWithoutRecord = "; без записи программа запускается с --no-record";

// What is at `path`: a regular file's bytes, or what else is there.
std::string contents(const std::string& path) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) return "(nothing)";
    if (!S_ISREG(status.st_mode)) return "(no regular file, mode " + std::to_string(status.st_mode) + ")";
    return testing_support::read_file(path);
}

void make_newer_record(const std::string& path) {
    testing_support::make_version_one_record(path, true);
    ASSERT_TRUE(testing_support::run_sql(path, "PRAGMA user_version = " + std::to_string(record::schema::kVersion + 1)));
}

struct BadRecord {
    const char* name;
    const char* path;  // within the record's folder
    void (*make)(const std::string& path);
    const char* says;
    bool readers_refuse_too;  // the examiner's commands refuse it with the same words
    bool unprivileged = false;
};

// gtest finds this by argument-dependent lookup and prints the case's name instead of the bytes of
// the struct.
void PrintTo(const BadRecord& c, std::ostream* os) { *os << c.name; }

class BadRecordTest : public ::testing::TestWithParam<BadRecord> {};

// Before anything is drawn: one line naming the file and --no-record, status 1, and
// the file left as it was, byte for byte; allow refuses it too. What the test refuses,
// results, answers and report refuse in the same words.
TEST_P(BadRecordTest, IsRefusedBeforeAnythingIsDrawnAndLeftAsItWas) {
    const BadRecord& c = GetParam();
    const RecordFolder folder;
    const std::string path = folder.file(c.path);
    c.make(path);
    if (c.unprivileged) testing_support::give_to_unprivileged(folder.path());
    const std::string before = contents(path);
    Extra extra = on_record(path);
    extra.unprivileged = c.unprivileged;
    const ProgramRun run = run_program(whole_test(), "Enter", "0", extra);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.frames.empty()) << "the console was used";
    ASSERT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
    EXPECT_NE(run.errors.find(path), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find(c.says), std::string::npos) << run.errors;
    const std::size_t advice = run.errors.find(kWithoutRecord);
    ASSERT_NE(advice, std::string::npos) << run.errors;
    EXPECT_EQ(contents(path), before) << "the test changed the file";

    // The examiner's grant, which would write it, refuses it with the same cause.
    Extra grant = with_args({"allow", "ivanov", "--attempts", "1", "--record", path});
    grant.unprivileged = c.unprivileged;
    const ProgramRun granted = run_program({}, "", "0", grant);
    EXPECT_EQ(granted.status, 1);
    EXPECT_NE(granted.errors.find("cstest allow: запись попыток " + path + ": "), std::string::npos) << granted.errors;
    EXPECT_NE(granted.errors.find(c.says), std::string::npos) << granted.errors;
    EXPECT_EQ(contents(path), before) << "allow changed the file";
    if (!c.readers_refuse_too) return;

    // The same words, under the command's name; an amendment reads the record first.
    const std::string refusal = run.errors.substr(std::string("cstest").size(), advice - std::string("cstest").size()) + "\n";
    for (const char* command : {"results", "answers", "report", "amend"}) {
        std::vector<std::string> args = {command, "--record", path};
        if (args[0] == "amend") args.insert(args.end(), {"1", "--credit-all"});
        const ProgramRun read = run_program({}, "", "0", with_args(args));
        EXPECT_EQ(read.status, 1) << command;
        EXPECT_EQ(read.errors, "cstest " + std::string(command) + refusal) << command;
        EXPECT_EQ(read.output, "") << command;
    }
    EXPECT_EQ(contents(path), before) << "a reader changed the file";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BadRecordTest,
    ::testing::Values(
        BadRecord{"folder_cannot_be_made", "file/lab.db",
                  [](const std::string& p) { std::ofstream(fs::path(p).parent_path()) << "x"; }, "нельзя создать папку", false},
        BadRecord{"not_a_database", "lab.db", [](const std::string& p) { std::ofstream(p) << std::string(4096, 'x'); },
                  "не база данных", true},
        // A program waiting for a FIFO's writer, or reading a folder, would wait for ever.
        BadRecord{"a_fifo", "lab.db", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
                  "не обычный файл", true},
        BadRecord{"a_folder", "lab.db", [](const std::string& p) { fs::create_directory(p); }, "не обычный файл", true},
        BadRecord{"another_programs_database", "lab.db",
                  [](const std::string& p) { testing_support::make_foreign_database(p, 0); }, "другой программы", true},
        // A version number alone does not make a database a record.
        BadRecord{"another_programs_database_of_our_version", "lab.db",
                  [](const std::string& p) { testing_support::make_foreign_database(p, record::schema::kVersion); },
                  "другой программы", true},
        BadRecord{"a_newer_version", "lab.db", make_newer_record, "более новой программой", true},
        BadRecord{"read_only", "lab.db",
                  [](const std::string& p) {
                      // An empty database: the record would be made in it, if it could be written.
                      ASSERT_TRUE(testing_support::run_sql(p, "PRAGMA user_version = 7; PRAGMA user_version = 0"));
                      chmod(p.c_str(), 0444);
                  },
                  "нельзя писать", false, true}),
    [](const auto& test) { return std::string(test.param.name); });

// A record made before records carried the program's mark, or of an older version: the
// examiner's commands read it as it is, and the test brings it up to date in place.
struct Older {
    const char* name;
    void (*make)(const std::string& path);
};

void PrintTo(const Older& c, std::ostream* os) { *os << c.name; }

class OlderRecord : public ::testing::TestWithParam<Older> {};

TEST_P(OlderRecord, IsReadAsItIsAndBroughtUpToDateByTheTest) {
    const RecordFolder record;
    GetParam().make(record.database());
    const std::string before = contents(record.database());
    const std::string old_answer = "old,1970-01-01T00:01:40Z,1,B,1,10,";
    EXPECT_EQ(csv("answers", record.database()), (std::vector<std::string>{kAnswersHeader, old_answer}));
    std::vector<record::Allowance> allowances;
    std::string error;
    EXPECT_TRUE(record::read_allowances(record.database(), allowances, error)) << error;
    EXPECT_TRUE(allowances.empty());
    EXPECT_EQ(csv("log", record.database()), std::vector<std::string>{kLogHeader});
    EXPECT_EQ(csv("results", record.database()).back(),
              "old,1,1970-01-01T00:01:40Z,1970-01-01T00:03:20Z,left,1,1,0,,,170,,");
    EXPECT_EQ(contents(record.database()), before) << "reading changed the record";

    const ProgramRun run = run_program(whole_test(), answers(2) + "Esc", "0", on_record(record.database(), {"--candidate", "new"}));
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(testing_support::pragma_of(record.database(), "application_id"), record::schema::kApplicationId);
    EXPECT_EQ(testing_support::pragma_of(record.database(), "user_version"), record::schema::kVersion);
    EXPECT_EQ(testing_support::columns_of(record.database(), "answers"), "attempt,question,letter,correct,seconds");
    EXPECT_EQ(testing_support::columns_of(record.database(), "allowances"),
              "id,candidate,kind,amount,scope,attempt,granted_by,granted,reason,next_attempt");
    EXPECT_EQ(testing_support::columns_of(record.database(), "amendments"),
              "id,material,question,kind,letter,undoes,amended_by,amended,reason");
    EXPECT_EQ(testing_support::columns_of(record.database(), "events"),
              "id,candidate,attempt,kind,happened,question,machine,address,detail");
    const auto lines = csv("answers", record.database());
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3], old_answer) << "the attempt already there was kept";
    EXPECT_EQ(lines[1].substr(0, 4), "new,");
    EXPECT_EQ(lines[2].substr(0, 4), "new,");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, OlderRecord,
    ::testing::Values(Older{"made_before_the_mark", [](const std::string& p) { testing_support::make_version_one_record(p); }},
                      Older{"version_one_with_the_mark",
                            [](const std::string& p) { testing_support::make_version_one_record(p, true); }},
                      Older{"version_two", testing_support::make_version_two_record},
                      Older{"version_three", testing_support::make_version_three_record},
                      Older{"version_four", testing_support::make_version_four_record},
                      Older{"version_five", testing_support::make_version_five_record},
                      Older{"version_six", testing_support::make_version_six_record}),
    [](const auto& test) { return std::string(test.param.name); });

// ---- The attempts policy -------------------------------------------------------------

// How a start of the test is left.
const std::string kEscOnTheIntroduction = "Esc";
const std::string kEscOnAQuestion = "Enter Esc";
const std::string kToTheEnd = answers(80) + "Enter";
const std::string kLinkLost = answers(2);  // the program ends at question 3, its attempt open

// A step of one candidate's day, on one record: a start of the test, given `attempts`
// (0: no --attempts) and `keys`, that begins an attempt, resumes one or is refused
// (saying "BEGUN из ALLOWED"); or the examiner's grant of `attempts` more. `other`: a
// start with other questions than the shipped ones, or a refusal that names an attempt
// with other questions left open.
struct Step {
    enum Kind { kBegins, kResumes, kRefused, kAllow } kind;
    int attempts = 0;
    std::string keys;
    const char* counts = "";  // of a refusal
    bool other = false;
};

Step begins(int attempts, const std::string& keys) { return {Step::kBegins, attempts, keys}; }
Step begins_with_other_questions(int attempts, const std::string& keys) {
    return {Step::kBegins, attempts, keys, "", true};
}
Step refused_beside_other_questions(int attempts, const char* counts) {
    return {Step::kRefused, attempts, kEscOnAQuestion, counts, true};
}
Step resumes(int attempts, const std::string& keys) { return {Step::kResumes, attempts, keys}; }
Step refused(int attempts, const char* counts) { return {Step::kRefused, attempts, kEscOnAQuestion, counts}; }
Step allow(int attempts) { return {Step::kAllow, attempts, ""}; }

struct PolicyCase {
    const char* name;
    std::vector<Step> steps;
    std::size_t attempts;  // in the record at the end
};

void PrintTo(const PolicyCase& c, std::ostream* os) { *os << c.name; }

// The record of a candidate's day, on either engine.
class PolicyRecord {
public:
    explicit PolicyRecord(bool on_server)
        : database_(on_server ? std::make_unique<testing_support::TestDatabase>() : nullptr) {}
    std::string name() const { return database_ ? database_->uri() : folder_.database(); }
    // What the record holds, to see that a refused start changed nothing: a file's bytes
    // and its journal's, or every table's rows.
    std::string snapshot() const {
        if (!database_) return contents(folder_.database()) + "|" + contents(folder_.database() + "-wal");
        std::string rows;
        for (const char* table : {"candidates", "attempts", "answers", "allowances"})
            rows += testing_support::run_on_server(name(), std::string("SELECT string_agg(t::text, ';' ORDER BY t::text) FROM ") +
                                                               table + " AS t")
                        .value +
                    "|";
        return rows;
    }

private:
    RecordFolder folder_;
    std::unique_ptr<testing_support::TestDatabase> database_;
};

class AttemptsPolicy : public ::testing::TestWithParam<std::tuple<bool, PolicyCase>> {};

const char* const kPolicyCandidate = "ivanov";

ProgramRun start(const PolicyRecord& record, const Step& step) {
    std::vector<std::string> args = {"--candidate", kPolicyCandidate};
    if (step.attempts > 0) args.insert(args.end(), {"--attempts", std::to_string(step.attempts)});
    Files files = whole_test();
    if (step.kind == Step::kBegins && step.other) files["answer.txt"] += "\r\n";
    return run_program(files, step.keys, "0", on_record(record.name(), args));
}

void expect_step(const PolicyRecord& record, const Step& step) {
    if (step.kind == Step::kAllow) {
        const ProgramRun run = run_program({}, "", "0",
                                           with_args({"allow", kPolicyCandidate, "--attempts", std::to_string(step.attempts),
                                                      "--record", record.name()}));
        EXPECT_EQ(run.status, 0) << run.errors;
        return;
    }
    const std::string before = record.snapshot();
    const ProgramRun run = start(record, step);
    if (step.kind == Step::kRefused) {
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.frames.empty()) << "the console was used";
        EXPECT_EQ(run.errors, "cstest: у кандидата ivanov не осталось попыток: начато " + std::string(step.counts) +
                                  " разрешённых (запись " + record.name() + ")" +
                                  (step.other ? "; незакрытую попытку с другими вопросами продолжает только программа "
                                                "с теми вопросами"
                                              : "") +
                                  "; ещё одну попытку может разрешить экзаменатор командой cstest allow\n");
        EXPECT_EQ(record.snapshot(), before) << "a refused start changed the record";
        return;
    }
    EXPECT_EQ(run.status, step.keys == kLinkLost ? kOutOfKeys : 0) << run.errors;
    ASSERT_FALSE(run.frames.empty()) << run.errors;
    if (step.kind == Step::kBegins) {
        EXPECT_EQ(run.frames[0].text(16, 27, 40), "Желаем успеха!");
    } else {
        EXPECT_EQ(run.frames[0].text(4, 75, 80), "   3  ") << "not resumed at question 3";
    }
}

TEST_P(AttemptsPolicy, LetsACandidateBeginOnlyTheAttemptsAllowed) {
    const auto& [on_server, policy] = GetParam();
    const PolicyRecord record(on_server);
    for (std::size_t i = 0; i < policy.steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i + 1));
        expect_step(record, policy.steps[i]);
    }
    EXPECT_EQ(csv("results", record.name()).size(), 1 + policy.attempts);
}

INSTANTIATE_TEST_SUITE_P(
    Policy, AttemptsPolicy,
    ::testing::Combine(
        ::testing::Bool(),
        ::testing::Values(
            PolicyCase{"no_limit", {begins(0, kToTheEnd), begins(0, kEscOnAQuestion), begins(0, kEscOnAQuestion)}, 3},
            PolicyCase{"one_attempt", {begins(1, kEscOnAQuestion), refused(1, "1 из 1")}, 1},
            PolicyCase{"two_attempts", {begins(2, kToTheEnd), begins(2, kEscOnAQuestion), refused(2, "2 из 2")}, 2},
            // Left on the introduction screen, no question was shown: no attempt counts.
            PolicyCase{"esc_on_the_introduction",
                       {begins(1, kEscOnTheIntroduction), begins(1, kEscOnTheIntroduction), begins(1, kEscOnAQuestion),
                        refused(1, "1 из 1")},
                       1},
            PolicyCase{"a_resumed_attempt_is_not_a_new_one",
                       {begins(1, kLinkLost), resumes(1, kEscOnTheIntroduction), refused(1, "1 из 1")}, 1},
            // Questions changed while an attempt was open: this program cannot resume it.
            PolicyCase{"an_attempt_open_with_other_questions",
                       {begins_with_other_questions(1, kLinkLost), refused_beside_other_questions(1, "1 из 1")}, 1},
            PolicyCase{"attempts_begun_without_a_limit_count",
                       {begins(0, kToTheEnd), begins(0, kEscOnAQuestion), refused(1, "2 из 1")}, 2},
            PolicyCase{"grants",
                       {begins(1, kEscOnAQuestion), refused(1, "1 из 1"), allow(1), begins(1, kEscOnAQuestion),
                        refused(1, "2 из 2"), allow(2), begins(1, kToTheEnd), begins(1, kEscOnAQuestion),
                        refused(1, "4 из 4")},
                       4},
            PolicyCase{"a_grant_before_the_first_start",
                       {allow(1), begins(1, kEscOnAQuestion), begins(1, kEscOnAQuestion), refused(1, "2 из 2")}, 2})),
    [](const auto& test) {
        return std::string(std::get<0>(test.param) ? "postgres_" : "sqlite_") + std::get<1>(test.param).name;
    });

// An older record is brought up to date in the transaction that opens it, which a
// refusal rolls back: the record stays at its version, byte for byte.
TEST(Policy, ARefusalLeavesAnOlderRecordAsItWas) {
    const RecordFolder record;
    testing_support::make_version_two_record(record.database());
    const std::string before = contents(record.database());
    const ProgramRun run =
        run_program(whole_test(), "Enter", "0", on_record(record.database(), {"--candidate", "old", "--attempts", "1"}));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.errors.find("у кандидата old не осталось попыток: начато 1 из 1"), std::string::npos) << run.errors;
    EXPECT_EQ(contents(record.database()), before);
    EXPECT_EQ(testing_support::pragma_of(record.database(), "user_version"), 2);
}

// Who granted an allowance: the person sudo names, or else the account's own name.
struct Granter {
    const char* name;
    std::string sudo_user;  // empty: not under sudo
    std::string reason;     // empty: no --reason
};

void PrintTo(const Granter& c, std::ostream* os) { *os << c.name; }

class AllowKeeps : public ::testing::TestWithParam<Granter> {};

TEST_P(AllowKeeps, WhoGrantedWhenAndWhy) {
    const Granter& c = GetParam();
    const RecordFolder record;
    Extra extra = with_args({"allow", "Петров", "--attempts", "3", "--record", record.database()});
    if (!c.reason.empty()) extra.args.insert(extra.args.end(), {"--reason", c.reason});
    extra.environment["SUDO_USER"] = c.sudo_user;
    const std::int64_t before = std::time(nullptr);
    const ProgramRun run = run_program({}, "", "0", extra);
    const std::int64_t after = std::time(nullptr);
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.output, "кандидату Петров добавлено попыток: 3 (запись " + record.database() + ")\n");

    std::vector<record::Allowance> allowances;
    std::string error;
    ASSERT_TRUE(record::read_allowances(record.database(), allowances, error)) << error;
    ASSERT_EQ(allowances.size(), 1u);
    const record::Allowance& kept = allowances[0];
    EXPECT_EQ(kept.candidate, "Петров");
    EXPECT_EQ(kept.grant, record::Grant::kAttempts);
    EXPECT_EQ(kept.amount, 3);
    EXPECT_EQ(kept.scope, record::Scope::kCandidate);
    const passwd* account = getpwuid(getuid());
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(kept.by, c.sudo_user.empty() ? std::string(account->pw_name) : c.sudo_user);
    EXPECT_GE(kept.at, before);
    EXPECT_LE(kept.at, after);
    EXPECT_EQ(kept.reason, c.reason);
}

INSTANTIATE_TEST_SUITE_P(Policy, AllowKeeps,
                         ::testing::Values(Granter{"under_sudo", "examiner", "сбой питания в классе"},
                                           Granter{"without_sudo", "", ""}),
                         [](const auto& test) { return std::string(test.param.name); });

// ---- Writes that fail during the test ----------------------------------------------

// A file system with little room on the record's folder: a tmpfs where the machine lets
// the tests mount one (as root, outside most containers); where it does not, the
// test says so and the disk fills up by a size limit instead.
class SmallDisk {
public:
    SmallDisk(const std::string& folder, int kibibytes) : folder_(folder) {
        mounted_ = mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + std::to_string(kibibytes) + "k").c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return mounted_; }

private:
    std::string folder_;
    bool mounted_ = false;
};

struct WriteFault {
    const char* name;
    bool full_disk;  // else a size limit (ulimit -f)
};

void PrintTo(const WriteFault& c, std::ostream* os) { *os << c.name; }

class WriteFaultTest : public ::testing::TestWithParam<WriteFault> {};

// Room for the record with its tables and a few answers: the candidate finishes the
// test, and what could not be written is said at the end, with its own cause and
// status 1.
TEST_P(WriteFaultTest, LetsTheCandidateFinishAndSaysItsCause) {
    const RecordFolder record;
    const std::string disk = record.file("disk");
    fs::create_directory(disk);
    constexpr int kRoom = 160;  // KiB
    const SmallDisk small(disk, kRoom);
    const bool full_disk = GetParam().full_disk && small.mounted();
    if (GetParam().full_disk) {
        const std::string ran = full_disk ? "a tmpfs of " + std::to_string(kRoom) + " KiB"
                                          : "no tmpfs could be mounted: a size limit instead";
        RecordProperty("full_disk", ran);
        std::printf("full disk: %s\n", ran.c_str());
    }
    Extra extra = on_record(disk + "/lab.db");
    if (!full_disk) extra.file_size_limit = 104000;
    const ProgramRun run = run_program(whole_test(), answers(80) + "Enter", "0", extra);
    EXPECT_EQ(run.status, 1) << "128 + SIGXFSZ is 153";
    EXPECT_NE(run.errors.find("в запись попыток " + disk + "/lab.db не попало сведений: "), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find(full_disk ? "(диск заполнен)" : "(ulimit -f)"), std::string::npos) << run.errors;
    if (full_disk) {
        ASSERT_FALSE(run.frames.empty());
        EXPECT_EQ(run.last().text(10, 10, 19), "Вы набрали") << "the test did not go on to its end";
    }
    const std::size_t written = csv("answers", disk + "/lab.db").size() - 1;
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, 80u);
}

INSTANTIATE_TEST_SUITE_P(Faults, WriteFaultTest,
                         ::testing::Values(WriteFault{"full_disk", true}, WriteFault{"size_limit", false}),
                         [](const auto& test) { return std::string(test.param.name); });

// A size limit met while the record is being made: a refusal like any other, where
// the limit's signal would end the program.
TEST(WriteFaults, ASizeLimitAtTheStartIsARefusal) {
    const RecordFolder record;
    Extra extra = on_record(record.database());
    extra.file_size_limit = 20000;
    const ProgramRun run = run_program(whole_test(), "Enter", "0", extra);
    EXPECT_EQ(run.status, 1) << "128 + SIGXFSZ is 153";
    EXPECT_EQ(run.errors, "cstest: запись попыток " + record.database() +
                              ": файл больше, чем программе разрешено записать (ulimit -f)" + kWithoutRecord + "\n");
}

// ---- A record that another program holds -------------------------------------------

// The start waits for it, saying so, instead of refusing; the test begins once it is free.
TEST(HeldRecord, KeepsTheStartWaitingAndSaysSo) {
    const RecordFolder record;
    ASSERT_EQ(run_program(whole_test(), "Esc", "0", on_record(record.database())).status, 0);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(record.database().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE; CREATE TABLE holding (x)", nullptr, nullptr, nullptr), SQLITE_OK);
    testing_support::StartedProgram program(whole_test(), answers(1) + "Esc", "0", on_record(record.database()));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    const ProgramRun run = program.wait();
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(run.frames.empty()) << "the test did not begin";
    EXPECT_EQ(run.errors, "cstest: запись попыток " + record.database() +
                              " занята другими программами; тест начнётся, как только она освободится (программа ждёт "
                              "не дольше 60 секунд)\n");
    EXPECT_EQ(csv("answers", record.database()).size(), 2u);
}

}  // namespace

// ---- A record on a PostgreSQL server -------------------------------------------------

namespace server {

using testing_support::PgSession;
using testing_support::TestDatabase;

void run_or_fail(const std::string& uri, const std::string& sql) {
    const PgSession::Reply reply = testing_support::run_on_server(uri, sql);
    ASSERT_TRUE(reply.ok) << sql << ": " << reply.error;
}

// The time is the server's: a resumed attempt's minutes are the same whatever the
// clock of the program that resumes it says, and between questions the program counts
// on its own clock.
TEST(ServerRecord, TheMinutesUsedAreTheServersWhateverTheProgramsClock) {
    const TestDatabase database;
    const Extra ivanov = on_record(database.uri(), {"--candidate", "ivanov"});
    ASSERT_EQ(run_program(whole_test(), answers(5), "1000 1010 1020 1030 1040 1050", ivanov).status, kOutOfKeys);
    // The attempt began ten minutes ago by the server's clock.
    run_or_fail(database.uri(), "UPDATE attempts SET started = started - 600");
    for (const char* clock : {"1200", "5000000000"}) {
        const ProgramRun resumed = run_program(whole_test(), "", clock, ivanov);
        ASSERT_FALSE(resumed.frames.empty()) << resumed.errors;
        EXPECT_EQ(resumed.frames[0].text(4, 75, 80), "   6  ") << clock;
        EXPECT_EQ(resumed.frames[0].text(2, 75, 80), " 10'  ") << "the program's clock read " << clock;
    }
    const auto lines = csv("answers", database.uri());
    ASSERT_EQ(lines.size(), 6u);
    // candidate,started,question,letter,right,seconds,...: no comma in a name.
    const auto seconds = [](const std::string& line) {
        std::size_t at = 0;
        for (int field = 0; field < 5; ++field) at = line.find(',', at) + 1;
        return line.substr(at, line.find(',', at) - at);
    };
    for (int n = 1; n <= 5; ++n) EXPECT_EQ(seconds(lines[static_cast<std::size_t>(n)]), std::to_string(10 * n));
}

// `cstest import FROM --record TO`.
ProgramRun import(const std::string& from, const std::string& to) {
    return run_program({}, "", "0", with_args({"import", from, "--record", to}));
}

std::string imported(int added, int extended, int present, int conflicting, int allowances = 0, int events = 0) {
    return "перенесено попыток: " + std::to_string(added) + "; дополнено: " + std::to_string(extended) +
           "; уже были: " + std::to_string(present) +
           "; расходятся с записанными и оставлены как есть: " + std::to_string(conflicting) +
           "; разрешений перенесено: " + std::to_string(allowances) + "; поправок ключа перенесено: 0" +
           "; событий перенесено: " + std::to_string(events) + "\n";
}

// Every attempt goes over once with all of it, however often it is imported; an
// attempt that went on after it was imported gets the rest; and back again.
TEST(Import, CarriesEachAttemptOnceAndThenWhatItLacks) {
    const RecordFolder folder;
    const TestDatabase database;
    const std::string file = folder.database(), uri = database.uri();
    ASSERT_EQ(run_program(whole_test(), answers(3), "0 10 20 30", on_record(file, {"--candidate", "ivanov"})).status,
              kOutOfKeys);
    ASSERT_EQ(run_program(whole_test(), answers(80) + "Enter", "0", on_record(file, {"--candidate", "petrov"})).status, 0);
    ASSERT_EQ(run_program({}, "", "0", with_args({"allow", "petrov", "--attempts", "2", "--record", file})).status, 0);

    // The events: ivanov's start, petrov's start and end, the allowance.
    const struct {
        int added, extended, present, allowances, events;
    } rounds[] = {{2, 0, 0, 1, 4}, {0, 0, 2, 0, 0}};
    for (const auto& round : rounds) {
        const ProgramRun run = import(file, uri);
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(run.output, imported(round.added, round.extended, round.present, 0, round.allowances, round.events));
    }
    EXPECT_EQ(csv("answers", uri), csv("answers", file));
    EXPECT_EQ(csv("results", uri), csv("results", file));
    EXPECT_EQ(csv("log", uri), csv("log", file));
    // The allowance goes with the attempts: petrov, who has begun one, may begin two more.
    for (const char* begun : {"Enter Esc", "Enter Esc"})
        EXPECT_EQ(run_program(whole_test(), begun, "0", on_record(uri, {"--candidate", "petrov", "--attempts", "1"})).status, 0);
    EXPECT_EQ(run_program(whole_test(), "Enter", "0", on_record(uri, {"--candidate", "petrov", "--attempts", "1"})).status, 1);

    ASSERT_EQ(run_program(whole_test(), answer(4, true) + answer(5, false) + "Esc", "40 50",
                          on_record(file, {"--candidate", "ivanov"}))
                  .status,
              0);
    // The link lost, the resumption and the Esc come with the answers.
    EXPECT_EQ(import(file, uri).output, imported(0, 1, 1, 0, 0, 3));
    EXPECT_EQ(csv("answers", uri), csv("answers", file));

    // Those and petrov's two starts and ends made on the server.
    const std::string back = folder.file("back.db");
    EXPECT_EQ(import(uri, back).output, imported(4, 0, 0, 0, 1, 11));
    EXPECT_EQ(csv("results", back), csv("results", uri));
    EXPECT_EQ(csv("log", back), csv("log", uri));
}

// An import into a record that was not there makes it and says so; one from a record
// that cannot be read says only why, with no summary of noughts, and makes nothing.
TEST(Import, SaysWhenItMadeTheRecordAndPrintsNoSummaryOfAFailure) {
    const RecordFolder folder;
    ASSERT_EQ(run_program(whole_test(), answers(3), "0", on_record(folder.database(), {"--candidate", "ivanov"})).status,
              kOutOfKeys);
    const std::string made = folder.file("made.db");
    const ProgramRun into_new = import(folder.database(), made);
    EXPECT_EQ(into_new.status, 0) << into_new.errors;
    EXPECT_EQ(into_new.output, imported(1, 0, 0, 0, 0, 1));
    EXPECT_EQ(into_new.errors, "cstest import: записи попыток " + made + " не было: она создана\n");
    EXPECT_EQ(import(folder.database(), made).errors, "") << "the record is there the second time";

    const std::string missing = folder.file("missing.db"), untouched = folder.file("untouched.db");
    const ProgramRun from_missing = import(missing, untouched);
    EXPECT_EQ(from_missing.status, 1);
    EXPECT_EQ(from_missing.output, "");
    EXPECT_NE(from_missing.errors.find(missing + ": файла нет"), std::string::npos) << from_missing.errors;
    EXPECT_FALSE(fs::exists(untouched));
}

// An attempt whose answers, or whose end, differ from the same attempt's in the record
// imported into is named and left as it is there.
struct Conflict {
    const char* name;
    const char* change;  // made to the attempt on the server once it is imported
};

void PrintTo(const Conflict& c, std::ostream* os) { *os << c.name; }

class ConflictingImport : public ::testing::TestWithParam<Conflict> {};

TEST_P(ConflictingImport, IsNamedAndLeftAsItIs) {
    const RecordFolder folder;
    const TestDatabase database;
    const std::string file = folder.database(), uri = database.uri();
    ASSERT_EQ(run_program(whole_test(), answers(3), "0", on_record(file, {"--candidate", "ivanov"})).status, kOutOfKeys);
    ASSERT_EQ(import(file, uri).status, 0);
    run_or_fail(uri, GetParam().change);
    // The attempt goes on in the file, which an import would otherwise carry over.
    ASSERT_EQ(run_program(whole_test(), answer(4, true) + "Esc", "0", on_record(file, {"--candidate", "ivanov"})).status, 0);
    const std::vector<std::string> answers_before = csv("answers", uri), results_before = csv("results", uri);

    const ProgramRun run = import(file, uri);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, imported(0, 0, 0, 1));
    EXPECT_EQ(run.errors, "cstest import: попытка кандидата ivanov, начатая 1970-01-01T00:00:00Z, уже есть в " + uri +
                              " с другими ответами или другим концом; она оставлена как есть\n");
    EXPECT_EQ(csv("answers", uri), answers_before);
    EXPECT_EQ(csv("results", uri), results_before);
}

INSTANTIATE_TEST_SUITE_P(
    Import, ConflictingImport,
    ::testing::Values(Conflict{"another_letter",
                               "UPDATE answers SET letter = CASE letter WHEN 'A' THEN 'B' ELSE 'A' END WHERE question = 2"},
                      Conflict{"ended_otherwise", "UPDATE attempts SET ended = 5, ending = 'left'"}),
    [](const auto& test) { return std::string(test.param.name); });

// What a server's database holds, or who connects to it, that the program cannot use:
// refused before anything is drawn, in one line naming the record, and left as it was.
struct BadServerRecord {
    const char* name;
    std::string sql;   // run on the test's database as its owner
    const char* user;  // who the program connects as; empty for the owner
    const char* says;
    bool readers_refuse_too;
};

void PrintTo(const BadServerRecord& c, std::ostream* os) { *os << c.name; }

class BadServerRecordTest : public ::testing::TestWithParam<BadServerRecord> {};

// The database's tables with their rows, to see that nothing was made or changed.
std::string everything_in(const std::string& uri) {
    return testing_support::run_on_server(
               uri, "SELECT string_agg(relname || ' ' || n_tup_ins, ',' ORDER BY relname) FROM pg_stat_xact_user_tables")
        .value +
           testing_support::run_on_server(uri, "SELECT string_agg(table_name, ',' ORDER BY table_name) "
                                               "FROM information_schema.tables WHERE table_schema = 'public'")
               .value;
}

TEST_P(BadServerRecordTest, IsRefusedBeforeAnythingIsDrawnAndLeftAsItWas) {
    const BadServerRecord& c = GetParam();
    const TestDatabase database;
    run_or_fail(database.uri(), c.sql);
    std::string uri = database.uri();
    if (*c.user) uri.replace(uri.find("user=cstest"), std::string("user=cstest").size(), std::string("user=") + c.user);
    const std::string before = everything_in(database.uri());
    const ProgramRun run = run_program(whole_test(), "Enter", "0", on_record(uri));
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.frames.empty()) << "the console was used";
    ASSERT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
    EXPECT_EQ(run.errors.rfind("cstest: запись попыток " + uri + ": ", 0), 0u) << run.errors;
    EXPECT_NE(run.errors.find(c.says), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find(kWithoutRecord), std::string::npos) << run.errors;
    EXPECT_EQ(everything_in(database.uri()), before);
    if (!c.readers_refuse_too) return;
    const std::string refusal = run.errors.substr(std::string("cstest").size(),
                                                  run.errors.find(kWithoutRecord) - std::string("cstest").size());
    const ProgramRun read = run_program({}, "", "0", with_args({"results", "--record", uri}));
    EXPECT_EQ(read.status, 1);
    EXPECT_EQ(read.errors, "cstest results" + refusal + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BadServerRecordTest,
    ::testing::Values(
        BadServerRecord{"another_programs_table", "CREATE TABLE answers (note text); INSERT INTO answers VALUES ('x')", "",
                        "это база данных другой программы", true},
        BadServerRecord{"a_newer_version",
                        "CREATE TABLE cstest_mark (application_id integer, version integer);"
                        "INSERT INTO cstest_mark VALUES (" + std::to_string(record::schema::kApplicationId) + ", " +
                            std::to_string(record::schema::kVersion + 1) + ")",
                        "", "более новой программой", true},
        BadServerRecord{"a_role_that_may_not_make_tables",
                        "DO $$ BEGIN CREATE ROLE norights LOGIN; EXCEPTION WHEN duplicate_object THEN NULL; END $$",
                        "norights",
                        "роли norights нельзя создавать таблицы записи в схеме public базы ", false},
        BadServerRecord{"a_role_the_server_does_not_know", "SELECT 1", "nobody_known", "не пускает эту роль", true}),
    [](const auto& test) { return std::string(test.param.name); });

// A server whose connections are all taken refuses the program, which says why.
TEST(ServerRecord, AFullServerIsSaidInTheProgramsWords) {
    testing_support::PostgresServer full(
        testing_support::PostgresSettings{{"max_connections", "2"}, {"superuser_reserved_connections", "0"}});
    const PgSession first(full.uri()), second(full.uri());
    const ProgramRun run = run_program(whole_test(), "Enter", "0", on_record(full.uri()));
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.frames.empty());
    EXPECT_NE(run.errors.find("сервер базы данных отказал в соединении: все его соединения заняты (max_connections"),
              std::string::npos)
        << run.errors;
}

}  // namespace server
