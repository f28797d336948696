// The record of attempts on the scripted console: what is kept of each answer, an
// attempt resumed where its program ended, how attempts are closed, the examiner's
// lists, and a record that cannot be used.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "headless.h"
#include "program.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Extra;
using testing_support::Files;
using testing_support::Frame;
using ProgramRun = testing_support::Run;
using testing_support::run_program;
using testing_support::whole_test;

// A folder for a record that outlives the runs that share it.
class RecordFolder : public testing_support::TempFolder {
public:
    std::string database() const { return file("lab.db"); }
};

// Keys that answer question n right or wrong, the marker starting on A.
std::string answer(int n, bool right) {
    const int letter = testing_support::right_letter(n) - 'A';
    return "Down*" + std::to_string(right ? letter : (letter + 1) % 5) + " Enter ";
}

// The introduction passed, then questions 1 to `count`, the odd ones right.
std::string answers(int count) {
    std::string keys = "Enter ";
    for (int n = 1; n <= count; ++n) keys += answer(n, n % 2 == 1);
    return keys;
}

Extra with_args(std::vector<std::string> args) {
    Extra extra;
    extra.args = std::move(args);
    return extra;
}

Extra on_record(const std::string& database, std::vector<std::string> more = {}) {
    more.insert(more.begin(), {"--record", database});
    return with_args(std::move(more));
}

// The lines of `cstest LIST --csv` on the record.
std::vector<std::string> csv(const std::string& list, const std::string& database) {
    const ProgramRun run = run_program({}, "", "0", with_args({list, "--record", database, "--csv"}));
    EXPECT_EQ(run.status, 0) << run.errors;
    std::vector<std::string> lines;
    std::istringstream in(run.output);
    for (std::string line; std::getline(in, line);) {
        EXPECT_EQ(line.back(), '\r') << "CSV lines end in CR LF";
        line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

constexpr const char* kAttemptsHeader = "candidate,attempt,started,ended,ending,answered,right,wrong,score,grade";
constexpr const char* kAnswersHeader = "candidate,started,question,letter,right,seconds";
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
                                                          "," + std::to_string(seconds));
    }
}

TEST(Resume, CountsTheAnswersKeptAndPassesOverThePictures) {
    const RecordFolder record;
    // 46 answers kept: the resumed run starts at question 47, its text the 45th entry.
    ASSERT_EQ(run_program(whole_test(), answers(46), "0", on_record(record.database())).status, kOutOfKeys);
    const ProgramRun second = run_program(whole_test(), "Enter", "0 10200", on_record(record.database()));
    ASSERT_GE(second.frames.size(), 2u);
    EXPECT_EQ(second.frames[0].text(1, 6, 24), "Вопрос 47, строка 1");
    // 23 right and 24 wrong with question 47 (A is wrong): raw 23 - 6 = 17, scaled 550.
    ASSERT_NE(testing_support::right_letter(47), 'A');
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
              ",1970-01-01T00:00:00Z,1970-01-01T02:51:40Z,time,3,2,1,450,очень плохо");
}

TEST(Resume, IsNotDoneForOtherMaterialOrAnotherCandidate) {
    const RecordFolder record;
    ASSERT_EQ(run_program(whole_test(), answers(2), "0", on_record(record.database(), {"--candidate", "a"})).status, kOutOfKeys);
    Files other = whole_test();
    other["answer.txt"] += "\r\n";
    for (const auto& [files, candidate] : {std::pair{other, "a"}, std::pair{whole_test(), "b"}}) {
        const ProgramRun run = run_program(files, "", "0", on_record(record.database(), {"--candidate", candidate}));
        ASSERT_FALSE(run.frames.empty());
        EXPECT_EQ(run.frames[0].text(16, 27, 40), "Желаем успеха!") << candidate;
    }
    const auto lines = csv("results", record.database());
    ASSERT_EQ(lines.size(), 2u) << "only the first run began an attempt";
    EXPECT_NE(lines[1].find(",open,2,"), std::string::npos) << lines[1];
}

// ---- Closing -------------------------------------------------------------------

TEST(Closing, EscLeavesTheAttemptAndTheNextStartIsANewOne) {
    const RecordFolder record;
    const ProgramRun left = run_program(whole_test(), answers(2) + "Esc", "0 5 9 20", on_record(record.database()));
    EXPECT_EQ(left.status, 0);
    const ProgramRun next = run_program(whole_test(), "", "100", on_record(record.database()));
    ASSERT_FALSE(next.frames.empty());
    EXPECT_EQ(next.frames[0].text(16, 27, 40), "Желаем успеха!");
    const auto lines = csv("results", record.database());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find(",1970-01-01T00:00:00Z,1970-01-01T00:00:20Z,left,2,1,1,,"), std::string::npos) << lines[1];
}

TEST(Closing, TheEndScreenClosesAFinishedAttemptWithItsScoreAndGrade) {
    const RecordFolder record;
    const ProgramRun run = run_program(whole_test(), answers(80) + "Enter", "0", on_record(record.database(), {"--candidate", "petrov"}));
    EXPECT_EQ(run.status, 0);
    const auto lines = csv("results", record.database());
    ASSERT_EQ(lines.size(), 2u);
    // 40 right, 40 wrong: raw 30, scaled 660.
    EXPECT_EQ(lines[1], "petrov,1,1970-01-01T00:00:00Z,1970-01-01T00:00:00Z,finished,80,40,40,660,неплохо");
}

TEST(Closing, WithoutARecordNothingIsWritten) {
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
    };
    std::vector<std::string> left = run.files_left;
    // SQLite's journal files come and go with the connections; when there, they are the owner's too.
    std::erase_if(left, [](const std::string& f) { return f == "state/cstest/attempts.db-wal 600" || f == "state/cstest/attempts.db-shm 600"; });
    EXPECT_EQ(left, expected);
}

// A disk that fills up during the test: the test goes on to its end, and what could
// not be written is said on standard error, with status 1.
TEST(Closing, WhatCouldNotBeWrittenIsSaidAtTheEnd) {
    const RecordFolder record;
    Extra extra = on_record(record.database());
    // Room for the database with its schema and some answers' worth of journal.
    extra.file_size_limit = 40000;
    const ProgramRun run = run_program(whole_test(), answers(80) + "Enter", "0", extra);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.errors.find("не попало"), std::string::npos) << "the test did not go on to its end: " << run.errors;
    EXPECT_NE(run.errors.find(record.database()), std::string::npos) << run.errors;
    const std::size_t written = csv("answers", record.database()).size() - 1;
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, 80u);
}

// Twenty programs on one database, answering at once: every answer of each is kept.
TEST(Sharing, TwentyProgramsAtOnceLoseNothing) {
    const RecordFolder record;
    std::vector<std::unique_ptr<testing_support::StartedProgram>> programs;
    for (int i = 0; i < 20; ++i)
        programs.push_back(std::make_unique<testing_support::StartedProgram>(
            whole_test(), answers(80) + "Enter", "0", on_record(record.database(), {"--candidate", "c" + std::to_string(i)})));
    for (auto& program : programs) {
        const ProgramRun run = program->wait();
        EXPECT_EQ(run.status, 0) << run.errors;
    }
    const auto lines = csv("answers", record.database());
    EXPECT_EQ(lines.size(), 1u + 20 * 80);
    const auto results = csv("results", record.database());
    ASSERT_EQ(results.size(), 21u);
    for (std::size_t i = 1; i < results.size(); ++i) EXPECT_NE(results[i].find(",finished,80,40,40,660,"), std::string::npos) << results[i];
}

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
    EXPECT_EQ(given[1], std::string(c.field) + ",1970-01-01T00:16:40Z,1," + testing_support::right_letter(1) + ",1,-10");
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
    Extra extra = with_args({"results", "--csv", "--record", "copy/lab.db"});
    extra.unprivileged = true;
    extra.prepare = [&](const std::string& folder) {
        fs::create_directory(folder + "/copy");
        fs::copy_file(record.database(), folder + "/copy/lab.db");
        chmod((folder + "/copy/lab.db").c_str(), 0444);
        chmod((folder + "/copy").c_str(), 0555);  // no journal file can be made beside it
    };
    const ProgramRun run = run_program({}, "", "0", extra);
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_NE(run.output.find("kopia,"), std::string::npos) << run.output;
}

// ---- A record that cannot be used ----------------------------------------------

void make_newer_schema(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "PRAGMA user_version = 99", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

struct BadRecord {
    const char* name;
    const char* path;  // within the fixture folder
    void (*make)(const std::string& path);
    const char* says;
    bool unprivileged = false;
};

void PrintTo(const BadRecord& c, std::ostream* os) { *os << c.name; }

class BadRecordTest : public ::testing::TestWithParam<BadRecord> {};

// Before anything is drawn: one line naming the file and --no-record, status 1.
TEST_P(BadRecordTest, EndsTheProgramBeforeAnythingIsDrawn) {
    const BadRecord& c = GetParam();
    Extra extra;
    extra.unprivileged = c.unprivileged;
    extra.prepare = [&](const std::string& folder) { c.make(folder + "/" + c.path); };
    extra.args = {"--record", c.path};
    const ProgramRun run = run_program(whole_test(), "Enter", "0", extra);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.frames.empty()) << "the console was used";
    EXPECT_NE(run.errors.find(c.path), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find("--no-record"), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find(c.says), std::string::npos) << run.errors;
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BadRecordTest,
    ::testing::Values(
        BadRecord{"folder_cannot_be_made", "file/lab.db",
                  [](const std::string& p) { std::ofstream(fs::path(p).parent_path()) << "x"; }, "нельзя создать папку"},
        BadRecord{"not_a_database", "lab.db", [](const std::string& p) { std::ofstream(p) << std::string(4096, 'x'); },
                  "не база данных"},
        BadRecord{"newer_schema", "lab.db", make_newer_schema, "более новой программой"},
        BadRecord{"read_only", "lab.db",
                  [](const std::string& p) {
                      make_newer_schema(p);
                      sqlite3* db = nullptr;
                      sqlite3_open(p.c_str(), &db);
                      sqlite3_exec(db, "PRAGMA user_version = 0", nullptr, nullptr, nullptr);
                      sqlite3_close(db);
                      chmod(p.c_str(), 0444);
                  },
                  "нельзя писать", true}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(BadRecord, LockedForMoreThanFiveSecondsIsGivenUp) {
    const RecordFolder record;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(record.database().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE; CREATE TABLE holding (x)", nullptr, nullptr, nullptr), SQLITE_OK);
    const ProgramRun run = run_program(whole_test(), "Enter", "0", on_record(record.database()));
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.frames.empty());
    EXPECT_NE(run.errors.find("занята"), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find(record.database()), std::string::npos) << run.errors;
}

}  // namespace
