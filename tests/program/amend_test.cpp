// Amendments of the key through the real program. Five candidates sit the shipped test
// with answers chosen so that each kind of amendment changes raw scores, scaled scores
// and grades in ways worked out by hand below: the dry run and the real run of each,
// the lists and the report after them, undoing, mistakes that leave the record as it
// was, and two examiners amending one question at once.
//
// Questions 1 to 3 are amended: question 1 gets the key X1, question 2 accepts X2
// besides its key K2, question 3 is credited to all (X and Y are wrong letters of the
// question). Everyone answers all 80 questions, so wrong = 80 - right; raw = right -
// wrong / 4 (truncated); scaled = raw / 3 * 20 + 450, and 10 more where raw is a
// multiple of 3; grades start at 520, 570, 620, 700, 780 and 830.
//
//          Q1  Q2  Q3  right of 4-80  right  raw  scaled  grade
//   анна   X1  K2  K3  58             60     55   810     очень хорошо
//   борис  K1  K2  K3  49             52     45   760     хорошо
//   вера   Y1  X2  K3  39             40     30   660     неплохо
//   глеб   Y1  Y2  X3  24             24     10   510     очень плохо
//   дина   K1  K2  K3  77             80     80   970     отлично
//
// --key X1:         анна 61 right, 19 wrong: raw 57, 840, отлично;
//                   борис 51 and 29: raw 44, 730, still хорошо;
//                   дина 79 and 1: raw 79, still 970 (79 and 80 scale alike).
// --accept X2:      вера 41 and 39: raw 32, 650 — one more right and ten points
//                   fewer, as the scale's uneven steps make it.
// --credit-all 3:   глеб 25 and 55: raw 12, 540, плохо.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fingerprint.h"
#include "program.h"
#include "record.h"
#include "record_fixtures.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Extra;
using ProgramRun = testing_support::Run;
using testing_support::StartedProgram;

char key(int n) { return testing_support::right_letter(n); }
// The wrong letter `step` places after the key.
char wrong(int n, int step) { return static_cast<char>('A' + (key(n) - 'A' + step) % 5); }
std::string x(int n) { return std::string(1, wrong(n, 1)); }
std::string k(int n) { return std::string(1, key(n)); }
// Two letters that both score, in the order the program names them.
std::string both(const std::string& one, const std::string& other) {
    return std::min(one, other) + " и " + std::max(one, other);
}

const char* const kExaminer = "экзаменатор";

struct Sitter {
    const char* name;
    char q1, q2, q3;
    int right_of_the_rest;  // of questions 4 to 80, the first ones
};

const std::vector<Sitter>& sitters() {
    static const std::vector<Sitter> all = {
        {"анна", wrong(1, 1), key(2), key(3), 58},       {"борис", key(1), key(2), key(3), 49},
        {"вера", wrong(1, 2), wrong(2, 1), key(3), 39}, {"глеб", wrong(1, 2), wrong(2, 2), wrong(3, 1), 24},
        {"дина", key(1), key(2), key(3), 77},
    };
    return all;
}

std::string choose(char letter) { return "Down*" + std::to_string(letter - 'A') + " Enter "; }

std::string keys_of(const Sitter& s) {
    std::string keys = "Enter " + choose(s.q1) + choose(s.q2) + choose(s.q3);
    for (int n = 4; n <= 80; ++n) keys += choose(n - 4 < s.right_of_the_rest ? key(n) : wrong(n, 1));
    return keys + "Enter";
}

// What is on disk of a record: its database and its journal, byte for byte (a reader
// makes an empty journal where there is none, which holds nothing).
std::string record_bytes(const std::string& database) {
    return testing_support::read_file(database) + "|" + testing_support::read_file(database + "-wal");
}

// Text with every run of blanks and line ends made one blank, to find words that a
// form wraps.
std::string flowing(const std::string& text) { return std::regex_replace(text, std::regex("\\s+"), " "); }

// The lines of `text`, each with the columns of a terminal's table (two blanks or more
// apart) joined by " | ", and a CSV's CR dropped.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::regex_replace(line, std::regex(" {2,}"), " | "));
    }
    return lines;
}

bool has_line(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The record the five sat, made once; each test amends a copy of its own.
class Amend : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sat_ = std::make_unique<testing_support::TempFolder>();
        const testing_support::Files shipped = testing_support::data_files_in(CSTEST_MATERIAL);
        std::vector<std::unique_ptr<StartedProgram>> programs;
        for (std::size_t i = 0; i < sitters().size(); ++i) {
            Extra extra;
            extra.args = {"--record", sat_->file("lab.db"), "--candidate", sitters()[i].name};
            // A start of its own for each, so that the record lists them in this order.
            programs.push_back(std::make_unique<StartedProgram>(shipped, keys_of(sitters()[i]), std::to_string(1000 * i), extra));
        }
        for (auto& program : programs) ASSERT_EQ(program->wait().status, 0);
        // The whole record in its database file, to be copied alone.
        ASSERT_TRUE(testing_support::run_sql(sat_->file("lab.db"), "PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    static void TearDownTestSuite() { sat_.reset(); }

    void SetUp() override { fs::copy_file(sat_->file("lab.db"), database()); }

    std::string database() const { return folder_.file("lab.db"); }

    Extra command(std::vector<std::string> args) const {
        Extra extra;
        extra.args = std::move(args);
        extra.args.insert(extra.args.begin() + 1, {"--record", database()});
        extra.environment["SUDO_USER"] = kExaminer;
        return extra;
    }
    ProgramRun cstest(std::vector<std::string> args) const { return testing_support::run_program({}, "", "0", command(std::move(args))); }

    std::vector<record::Amendment> amendments() const {
        std::vector<record::Amendment> rows;
        std::string error;
        EXPECT_TRUE(record::read_amendments(database(), material::built_fingerprint(), rows, error)) << error;
        return rows;
    }

    static inline std::unique_ptr<testing_support::TempFolder> sat_;
    const testing_support::TempFolder folder_;
};

constexpr const char* kHeader = "Кандидат | Попытка | Сырой балл | Баллы | Оценка";

// An amendment and what it shows: what it does to the question, each attempt's row,
// and how many attempts' figures change.
struct Step {
    std::vector<std::string> args;
    std::string about;
    std::vector<std::string> rows;
    std::string changes;
};

// The three amendments in turn, each over those before it.
std::vector<Step> three_steps() {
    return {
        {{"amend", "1", "--key", x(1), "--reason", "опечатка в ключе"},
         "Вопрос 1, новый ключ " + x(1) + ": до — верный ответ " + k(1) + ", после — верный ответ " + x(1) + ".",
         {"анна | 1 | 55 → 57 | 810 → 840 | очень хорошо → отлично", "борис | 1 | 45 → 44 | 760 → 730 | хорошо",
          "вера | 1 | 30 | 660 | неплохо", "глеб | 1 | 10 | 510 | очень плохо", "дина | 1 | 80 → 79 | 970 | отлично"},
         "Меняется сырой балл попыток: 3 из 5; баллы: 2; оценка: 1."},
        {{"amend", "2", "--accept", x(2)},
         "Вопрос 2, ещё один верный ответ " + x(2) + ": до — верный ответ " + k(2) + ", после — верные ответы " +
             both(k(2), x(2)) + ".",
         {"анна | 1 | 57 | 840 | отлично", "борис | 1 | 44 | 730 | хорошо", "вера | 1 | 30 → 32 | 660 → 650 | неплохо",
          "глеб | 1 | 10 | 510 | очень плохо", "дина | 1 | 79 | 970 | отлично"},
         "Меняется сырой балл попыток: 1 из 5; баллы: 1; оценка: 0."},
        {{"amend", "3", "--credit-all"},
         "Вопрос 3, засчитать всем: до — верный ответ " + k(3) + ", после — засчитан всем.",
         {"анна | 1 | 57 | 840 | отлично", "борис | 1 | 44 | 730 | хорошо", "вера | 1 | 32 | 650 | неплохо",
          "глеб | 1 | 10 → 12 | 510 → 540 | очень плохо → плохо", "дина | 1 | 79 | 970 | отлично"},
         "Меняется сырой балл попыток: 1 из 5; баллы: 1; оценка: 1."},
    };
}

std::vector<std::string> shown(const Step& step, const std::string& last) {
    std::vector<std::string> lines{step.about, kHeader};
    lines.insert(lines.end(), step.rows.begin(), step.rows.end());
    lines.push_back(step.changes);
    lines.push_back(last);
    return lines;
}

TEST_F(Amend, DryRunShowsTheHandWorkedScoresAndTheRealRunWritesThem) {
    std::size_t written = 0;
    for (const Step& step : three_steps()) {
        SCOPED_TRACE(step.about);
        std::vector<std::string> dry_args = step.args;
        dry_args.push_back("--dry-run");
        const std::string before = record_bytes(database());
        const ProgramRun dry = cstest(dry_args);
        ASSERT_EQ(dry.status, 0) << dry.errors;
        EXPECT_EQ(lines_of(dry.output), shown(step, "Пробный запуск: запись попыток " + database() + " не изменена."));
        EXPECT_EQ(record_bytes(database()), before) << "the dry run changed the record";

        const std::int64_t from = std::time(nullptr);
        const ProgramRun real = cstest(step.args);
        ASSERT_EQ(real.status, 0) << real.errors;
        EXPECT_EQ(lines_of(real.output), shown(step, "Поправка записана в запись попыток " + database() + "."));
        const std::vector<record::Amendment> kept = amendments();
        ASSERT_EQ(kept.size(), ++written);
        EXPECT_EQ(kept.back().question, std::stoi(step.args[1]));
        EXPECT_EQ(kept.back().by, kExaminer);
        EXPECT_GE(kept.back().at, from);
        EXPECT_LE(kept.back().at, std::time(nullptr));
    }
    const std::vector<record::Amendment> kept = amendments();
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0].change, record::Change::kKey);
    EXPECT_EQ(kept[0].letter, wrong(1, 1));
    EXPECT_EQ(kept[0].reason, "опечатка в ключе");
    EXPECT_EQ(kept[1].change, record::Change::kAccept);
    EXPECT_EQ(kept[1].letter, wrong(2, 1));
    EXPECT_EQ(kept[1].reason, "");
    EXPECT_EQ(kept[2].change, record::Change::kCreditAll);
    EXPECT_EQ(kept[2].letter, 0);
}

TEST_F(Amend, ListsAndReportScoreByTheAmendedKeyAndKeepWhatTheEndScreenShowed) {
    for (const Step& step : three_steps()) ASSERT_EQ(cstest(step.args).status, 0) << step.about;

    const ProgramRun results = cstest({"results", "--csv"});
    ASSERT_EQ(results.status, 0) << results.errors;
    EXPECT_EQ(lines_of(results.output),
              (std::vector<std::string>{
                  "candidate,attempt,started,ended,ending,answered,right,wrong,score,grade,seen_score,seen_grade",
                  "анна,1,1970-01-01T00:00:00Z,1970-01-01T00:00:00Z,finished,80,61,19,840,отлично,810,очень хорошо",
                  "борис,1,1970-01-01T00:16:40Z,1970-01-01T00:16:40Z,finished,80,51,29,730,хорошо,760,",
                  "вера,1,1970-01-01T00:33:20Z,1970-01-01T00:33:20Z,finished,80,41,39,650,неплохо,660,",
                  "глеб,1,1970-01-01T00:50:00Z,1970-01-01T00:50:00Z,finished,80,25,55,540,плохо,510,очень плохо",
                  "дина,1,1970-01-01T01:06:40Z,1970-01-01T01:06:40Z,finished,80,79,1,970,отлично,,"}));
    // A terminal's table shows them in the cells, cut as any text from the record is to
    // keep the table on the screen.
    const ProgramRun table = cstest({"results"});
    ASSERT_EQ(table.status, 0) << table.errors;
    EXPECT_NE(table.output.find("  закончена  80       61     19       840 (было 810)  отлично (было "), std::string::npos)
        << table.output;

    // An answer's verdict by the amended key, and the one given at the time where it differs.
    const std::vector<std::string> answers = lines_of(cstest({"answers", "--csv"}).output);
    EXPECT_TRUE(has_line(answers, "анна,1970-01-01T00:00:00Z,1," + x(1) + ",1,0,0"));
    EXPECT_TRUE(has_line(answers, "дина,1970-01-01T01:06:40Z,1," + k(1) + ",0,0,1"));
    EXPECT_TRUE(has_line(answers, "глеб,1970-01-01T00:50:00Z,3," + x(3) + ",1,0,0"));
    EXPECT_TRUE(has_line(answers, "анна,1970-01-01T00:00:00Z,4," + k(4) + ",1,0,"));

    const ProgramRun report = cstest({"report"});
    ASSERT_EQ(report.status, 0) << report.errors;
    const std::vector<std::string> lines = lines_of(report.output);
    EXPECT_TRUE(has_line(lines, "глеб | 1970-01-01 | 0 | 25 | 55 | 540 (было 510) | плохо (было очень плохо)")) << report.output;
    EXPECT_TRUE(has_line(lines, "вера | 1970-01-01 | 0 | 41 | 39 | 650 (было 660) | неплохо")) << report.output;
    EXPECT_TRUE(has_line(lines, "дина | 1970-01-01 | 0 | 79 | 1 | 970 | отлично")) << "the score it showed is the same";
    EXPECT_TRUE(has_line(lines, "3 | 5 | засчитан всем")) << report.output;
    const std::string text = flowing(report.output);
    EXPECT_NE(text.find("Засчитаны всем: 3. Такой вопрос не входит ни в свои показатели, ни в показатели остальных, ни в KR-20."),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Ключ изменён поправками: вопрос 1 — верный ответ " + x(1) + " (в ключе программы " + k(1) +
                        "); вопрос 2 — верные ответы " + both(k(2), x(2)) + " (в ключе программы " + k(2) + ")."),
              std::string::npos)
        << text;

    const std::string page = folder_.file("report.html");
    ASSERT_EQ(cstest({"report", "--html", page}).status, 0);
    EXPECT_NE(testing_support::read_file(page).find("<td>840 (было 810)</td><td>отлично (было очень хорошо)</td>"),
              std::string::npos);

    const std::string tables = folder_.file("tables");
    ASSERT_EQ(cstest({"report", "--tables", tables}).status, 0);
    EXPECT_NE(testing_support::read_file(tables + "/test.csv").find("\r\nquestions,79\r\n"), std::string::npos)
        << "the credited question is in no figure of the test";
    const std::vector<std::string> questions = lines_of(testing_support::read_file(tables + "/questions.csv"));
    ASSERT_GE(questions.size(), 4u);
    // question,sittings,answered,facility,discrimination,efficiency,upper_lower,right,scores,credited,...
    const auto scoring = [&questions](int n) {
        std::vector<std::string> fields;
        std::istringstream in(questions[static_cast<std::size_t>(n)]);
        for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
        return fields.size() > 9 ? fields[7] + " " + fields[8] + " " + fields[9] : questions[static_cast<std::size_t>(n)];
    };
    EXPECT_EQ(scoring(1), k(1) + " " + x(1) + " 0");
    EXPECT_EQ(scoring(2), k(2) + " " + std::min(k(2), x(2)) + std::max(k(2), x(2)) + " 0");
    EXPECT_EQ(scoring(3), k(3) + " " + k(3) + " 1");
}

// Question 1 gets the key X1, then its own key K1 accepted as well; each undo takes back
// the last amendment still in force, and a third finds none.
TEST_F(Amend, UndoTakesBackTheLastAmendmentAndThenTheOneBefore) {
    const std::string original = lines_of(cstest({"results", "--csv"}).output).back();
    ASSERT_EQ(cstest({"amend", "1", "--key", x(1)}).status, 0);
    ASSERT_EQ(cstest({"amend", "1", "--accept", k(1)}).status, 0);
    const std::vector<record::Amendment> made = amendments();
    ASSERT_EQ(made.size(), 2u);
    const auto undone = [](const std::string& what, const record::Amendment& amendment) {
        char at[32];
        const std::time_t when = amendment.at;
        std::strftime(at, sizeof at, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&when));
        return "отмена поправки «" + what + "» (" + kExaminer + ", " + at + ")";
    };

    // With both right, анна 61 and 19 (840), борис and дина as they sat; the accepted
    // key taken back leaves X1 alone.
    const ProgramRun first = cstest({"amend", "1", "--undo", "--reason", "поспешили"});
    ASSERT_EQ(first.status, 0) << first.errors;
    EXPECT_EQ(lines_of(first.output),
              (std::vector<std::string>{
                  "Вопрос 1, " + undone("ещё один верный ответ " + k(1), made[1]) + ": до — верные ответы " +
                      both(k(1), x(1)) + ", после — верный ответ " + x(1) + ".",
                  kHeader, "анна | 1 | 57 | 840 | отлично", "борис | 1 | 45 → 44 | 760 → 730 | хорошо",
                  "вера | 1 | 30 | 660 | неплохо", "глеб | 1 | 10 | 510 | очень плохо", "дина | 1 | 80 → 79 | 970 | отлично",
                  "Меняется сырой балл попыток: 2 из 5; баллы: 1; оценка: 0.",
                  "Поправка записана в запись попыток " + database() + "."}));

    const ProgramRun second = cstest({"amend", "1", "--undo"});
    ASSERT_EQ(second.status, 0) << second.errors;
    EXPECT_EQ(lines_of(second.output),
              (std::vector<std::string>{
                  "Вопрос 1, " + undone("новый ключ " + x(1), made[0]) + ": до — верный ответ " + x(1) +
                      ", после — верный ответ " + k(1) + ".",
                  kHeader, "анна | 1 | 57 → 55 | 840 → 810 | отлично → очень хорошо",
                  "борис | 1 | 44 → 45 | 730 → 760 | хорошо", "вера | 1 | 30 | 660 | неплохо",
                  "глеб | 1 | 10 | 510 | очень плохо", "дина | 1 | 79 → 80 | 970 | отлично",
                  "Меняется сырой балл попыток: 3 из 5; баллы: 2; оценка: 1.",
                  "Поправка записана в запись попыток " + database() + "."}));
    EXPECT_EQ(lines_of(cstest({"results", "--csv"}).output).back(), original) << "every score as the end screen showed it";

    const std::string before = record_bytes(database());
    const ProgramRun third = cstest({"amend", "1", "--undo"});
    EXPECT_EQ(third.status, 1);
    EXPECT_EQ(third.errors,
              "cstest amend: у вопроса 1 нет поправок, которые можно отменить (запись " + database() + ")\n");
    EXPECT_EQ(record_bytes(database()), before);

    const std::vector<record::Amendment> kept = amendments();
    ASSERT_EQ(kept.size(), 4u) << "an undo is a row of its own; the amendments stay";
    EXPECT_EQ(kept[2].change, record::Change::kUndo);
    EXPECT_EQ(kept[2].undoes, made[1].id);
    EXPECT_EQ(kept[2].reason, "поспешили");
    EXPECT_EQ(kept[3].undoes, made[0].id);
}

// Two examiners amend question 1 at once, each to a key of their own. Both read the
// record while another connection holds it, so each amends over no amendment; the
// first to write wins, and the second, finding the first's amendment, is told and
// writes nothing.
TEST_F(Amend, OfTwoExaminersAtOnceOneWinsAndTheOtherIsTold) {
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(database().c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::vector<std::unique_ptr<StartedProgram>> examiners;
    for (const int step : {1, 2})
        examiners.push_back(std::make_unique<StartedProgram>(
            testing_support::Files{}, "", "0", command({"amend", "1", "--key", std::string(1, wrong(1, step))})));
    // Each says so once it has read the record and waits to write.
    const auto waiting = [&examiners] {
        return std::all_of(examiners.begin(), examiners.end(), [](const auto& examiner) {
            return examiner->errors_so_far().find(" занята другими программами") != std::string::npos;
        });
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(50);
    while (!waiting() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(waiting()) << "both examiners were to wait for the record";
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);

    std::vector<ProgramRun> runs;
    for (auto& examiner : examiners) runs.push_back(examiner->wait());
    ASSERT_EQ(runs[0].status + runs[1].status, 1) << runs[0].errors << runs[1].errors;
    const std::size_t won = runs[0].status == 0 ? 0 : 1;
    const std::string winners_key(1, wrong(1, static_cast<int>(won) + 1));
    EXPECT_EQ(lines_of(runs[won].output).back(), "Поправка записана в запись попыток " + database() + ".");
    const ProgramRun& lost = runs[1 - won];
    EXPECT_EQ(lost.output, "");
    EXPECT_NE(lost.errors.find("cstest amend: вопрос 1 тем временем поправлен: новый ключ " + winners_key + " (" +
                               kExaminer + ", "),
              std::string::npos)
        << lost.errors;
    EXPECT_NE(lost.errors.find("; эта поправка не записана, запись не изменена; посмотрите снова: cstest amend 1 --dry-run\n"),
              std::string::npos)
        << lost.errors;
    const std::vector<record::Amendment> kept = amendments();
    ASSERT_EQ(kept.size(), 1u) << "nothing of the second was written";
    EXPECT_EQ(std::string(1, kept[0].letter), winners_key);
}

// A mistake in the command line (status 2) or an amendment the record refuses (status
// 1): said in one line, nothing on standard output, the record as it was.
struct Refused {
    const char* name;
    std::vector<std::string> args;  // after "amend"
    int status;
    std::string says;
};

void PrintTo(const Refused& c, std::ostream* os) { *os << c.name; }

class AmendRefuses : public Amend, public ::testing::WithParamInterface<Refused> {};

TEST_P(AmendRefuses, SaysWhyAndLeavesTheRecordAsItWas) {
    const Refused& c = GetParam();
    std::vector<std::string> args = {"amend"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const std::string before = record_bytes(database());
    const ProgramRun run = cstest(args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
    EXPECT_NE(run.errors.find("cstest amend: " + c.says), std::string::npos) << run.errors;
    EXPECT_EQ(record_bytes(database()), before);
    EXPECT_TRUE(amendments().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Amend, AmendRefuses,
    ::testing::Values(
        Refused{"no_question", {"--key", "A"}, 2, "нужен номер вопроса"},
        Refused{"question_0", {"0", "--key", "A"}, 2, "номер вопроса 0: нужно целое число от 1 до 80"},
        Refused{"question_81", {"81", "--credit-all"}, 2, "номер вопроса 81: нужно целое число от 1 до 80"},
        Refused{"question_negative", {"-1", "--undo"}, 2, "номер вопроса -1: нужно целое число от 1 до 80"},
        Refused{"question_not_a_number", {"один", "--credit-all", "--dry-run"}, 2, "номер вопроса один: нужно целое"},
        Refused{"two_questions", {"1", "2", "--credit-all"}, 2, "номер вопроса дан дважды: 1 и 2"},
        Refused{"letter_past_e", {"1", "--key", "F"}, 2, "--key F: нужна латинская буква от A до E"},
        Refused{"lower_case_letter", {"1", "--accept", "c"}, 2, "--accept c: нужна латинская буква от A до E"},
        Refused{"cyrillic_letter", {"1", "--key", "С"}, 2, "--key С: нужна латинская буква от A до E"},
        Refused{"two_letters", {"1", "--accept", "AB", "--dry-run"}, 2, "--accept AB: нужна латинская буква"},
        Refused{"letter_missing", {"1", "--key"}, 2, "после --key нужна буква ответа"},
        Refused{"no_amendment", {"1", "--dry-run"}, 2, "нужна одна поправка: --key БУКВА, --accept БУКВА, --credit-all или --undo"},
        Refused{"two_amendments", {"1", "--key", "A", "--credit-all"}, 2, "--key и --credit-all вместе не даются"},
        Refused{"blank_reason", {"1", "--credit-all", "--reason", " "}, 2, "после --reason нужна причина"},
        Refused{"the_key_it_has", {"1", "--key", k(1)}, 1,
                "поправка ничего не меняет: вопрос 1 и так — верный ответ " + k(1)},
        Refused{"accepting_the_key", {"2", "--accept", k(2), "--dry-run"}, 1, "поправка ничего не меняет"},
        Refused{"nothing_to_undo", {"5", "--undo"}, 1, "у вопроса 5 нет поправок, которые можно отменить"}),
    [](const auto& test) { return std::string(test.param.name); });

// Records that give an amendment nothing to amend: left as they were.
struct Empty {
    const char* name;
    void (*make)(const std::string& path);
    std::string says;
};

void PrintTo(const Empty& c, std::ostream* os) { *os << c.name; }

class AmendWithout : public ::testing::TestWithParam<Empty> {};

TEST_P(AmendWithout, AFinishedAttemptIsRefusedAndChangesNothing) {
    const testing_support::TempFolder folder;
    const std::string database = folder.file("lab.db");
    GetParam().make(database);
    const std::string before = record_bytes(database);
    Extra extra;
    extra.args = {"amend", "1", "--credit-all", "--record", database};
    const ProgramRun run = testing_support::run_program({}, "", "0", extra);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, "cstest amend: " + std::regex_replace(GetParam().says, std::regex("\\{db\\}"), database) + "\n");
    EXPECT_EQ(record_bytes(database), before);
}

// A sitting of `files` that leaves its attempt after one answer, or finishes it.
void sat(const std::string& database, const testing_support::Files& files, const std::string& keys) {
    Extra extra;
    extra.args = {"--record", database};
    ASSERT_EQ(testing_support::run_program(files, keys, "0", extra).status, 0);
}

const std::string kNoFinished = " нет законченных попыток с вопросами этой программы: поправлять ключ не для чего";

INSTANTIATE_TEST_SUITE_P(
    Amend, AmendWithout,
    ::testing::Values(
        Empty{"no_record", [](const std::string&) {}, "запись попыток {db}: файла нет"},
        Empty{"attempt_left_by_esc",
              [](const std::string& db) { sat(db, testing_support::data_files_in(CSTEST_MATERIAL), "Enter Enter Esc"); },
              "в записи попыток {db}" + kNoFinished},
        Empty{"finished_with_other_questions",
              [](const std::string& db) { sat(db, testing_support::whole_test(), "Enter*82"); },
              "в записи попыток {db}" + kNoFinished},
        Empty{"older_record_without_one", testing_support::make_version_two_record, "в записи попыток {db}" + kNoFinished}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
