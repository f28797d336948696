// Amendments of the key through the real program. Five candidates sit the shipped test
// with answers chosen so that each kind of amendment changes raw scores, scaled scores
// and grades in ways worked out by hand below: the dry run and the real run of each,
// the lists and the report after them, undoing, mistakes that leave the record as it
// was, two examiners amending one question at once, and an import; on both engines.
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
#include "postgres_database.h"
#include "program.h"
#include "record.h"
#include "record_fixtures.h"
#include "schema.h"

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

// What a record holds, to see that a command changed nothing: a file's bytes and its
// journal's (a reader makes an empty journal where there is none, which holds
// nothing), or every table's rows on a server.
std::string snapshot(const std::string& record) {
    if (!record::on_server(record)) return testing_support::read_file(record) + "|" + testing_support::read_file(record + "-wal");
    std::string rows;
    for (const std::string_view table : record::schema::table_names())
        rows += testing_support::run_on_server(record, "SELECT string_agg(t::text, ';' ORDER BY t::text) FROM " +
                                                           std::string(table) + " AS t")
                    .value +
                "|";
    return rows;
}

const char* engine_of(bool on_server) { return on_server ? "postgres" : "sqlite"; }

// Text with every run of blanks and line ends made one blank, to find words that a
// form wraps.
std::string flowing(const std::string& text) { return std::regex_replace(text, std::regex("\\s+"), " "); }

// The lines of `text`, each with the columns of a terminal's table (two blanks or more
// apart) joined by " | ", a CSV's CR dropped, and each time and date written {time} and
// {date}: a record on a server keeps the server's clock, not the scripted one.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        line = std::regex_replace(line, std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z"), "{time}");
        line = std::regex_replace(line, std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}"), "{date}");
        lines.push_back(std::regex_replace(line, std::regex(" {2,}"), " | "));
    }
    return lines;
}

bool has_line(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The five sit the shipped test on `record`, one after another, so that the record
// lists them in this order on either engine.
void sit_the_five(const std::string& record) {
    const testing_support::Files shipped = testing_support::data_files_in(CSTEST_MATERIAL);
    for (std::size_t i = 0; i < sitters().size(); ++i) {
        Extra extra;
        extra.args = {"--record", record, "--candidate", sitters()[i].name};
        ASSERT_EQ(testing_support::run_program(shipped, keys_of(sitters()[i]), std::to_string(1000 * i), extra).status, 0);
    }
}

// The record the five sat, on either engine, made once for each; every test amends a
// copy of its own.
class FiveSat : public ::testing::Test {
protected:
    void sat_on(bool on_server) {
        if (!on_server) {
            fs::copy_file(sat_in_a_file(), folder_.file("lab.db"));
            record_ = folder_.file("lab.db");
        } else {
            database_ = std::make_unique<testing_support::TestDatabase>(sat_on_the_server());
            record_ = database_->uri();
        }
    }
    static void TearDownTestSuite() {
        file_.reset();
        server_.reset();
    }

    const std::string& record() const { return record_; }

    // `args` with the record (this test's, or `on`) after their command's name.
    Extra command(std::vector<std::string> args, const std::string& on = "") const {
        Extra extra;
        extra.args = std::move(args);
        extra.args.insert(extra.args.begin() + 1, {"--record", on.empty() ? record_ : on});
        extra.environment["SUDO_USER"] = kExaminer;
        return extra;
    }
    ProgramRun cstest(std::vector<std::string> args) const {
        return testing_support::run_program({}, "", "0", command(std::move(args)));
    }

    std::vector<record::Amendment> amendments() const {
        std::vector<record::Amendment> rows;
        std::string error;
        EXPECT_TRUE(record::read_amendments(record_, material::built_fingerprint(), rows, error)) << error;
        return rows;
    }

    const testing_support::TempFolder folder_;

private:
    // The whole record in its database file, to be copied alone.
    static std::string sat_in_a_file() {
        if (!file_) {
            file_ = std::make_unique<testing_support::TempFolder>();
            sit_the_five(file_->file("lab.db"));
            EXPECT_TRUE(testing_support::run_sql(file_->file("lab.db"), "PRAGMA wal_checkpoint(TRUNCATE)"));
        }
        return file_->file("lab.db");
    }
    static const testing_support::TestDatabase* sat_on_the_server() {
        if (!server_) {
            server_ = std::make_unique<testing_support::TestDatabase>();
            sit_the_five(server_->uri());
        }
        return server_.get();
    }

    static inline std::unique_ptr<testing_support::TempFolder> file_;
    static inline std::unique_ptr<testing_support::TestDatabase> server_;
    std::unique_ptr<testing_support::TestDatabase> database_;
    std::string record_;
};

// The tests' parameter: whether the record is on a server.
class Amend : public FiveSat, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override { sat_on(GetParam()); }
};

constexpr const char* kHeader = "Кандидат | Попытка | Сырой балл | Баллы | Оценка";

// An amendment and what it shows: what it does to the question, each attempt's row,
// and how many attempts' figures change; and its event's detail in the log.
struct Step {
    std::vector<std::string> args;
    std::string about;
    std::vector<std::string> rows;
    std::string changes;
    std::string logged;
};

// The three amendments in turn, each over those before it.
std::vector<Step> three_steps() {
    return {
        {{"amend", "1", "--key", x(1), "--reason", "опечатка в ключе"},
         "Вопрос 1, новый ключ " + x(1) + ": до — верный ответ " + k(1) + ", после — верный ответ " + x(1) + ".",
         {"анна | 1 | 55 → 57 | 810 → 840 | очень хорошо → отлично", "борис | 1 | 45 → 44 | 760 → 730 | хорошо",
          "вера | 1 | 30 | 660 | неплохо", "глеб | 1 | 10 | 510 | очень плохо", "дина | 1 | 80 → 79 | 970 | отлично"},
         "Меняется сырой балл попыток: 3 из 5; баллы: 2; оценка: 1.",
         "новый ключ " + x(1) + "; поправил: " + kExaminer + "; причина: опечатка в ключе"},
        {{"amend", "2", "--accept", x(2)},
         "Вопрос 2, ещё один верный ответ " + x(2) + ": до — верный ответ " + k(2) + ", после — верные ответы " +
             both(k(2), x(2)) + ".",
         {"анна | 1 | 57 | 840 | отлично", "борис | 1 | 44 | 730 | хорошо", "вера | 1 | 30 → 32 | 660 → 650 | неплохо",
          "глеб | 1 | 10 | 510 | очень плохо", "дина | 1 | 79 | 970 | отлично"},
         "Меняется сырой балл попыток: 1 из 5; баллы: 1; оценка: 0.",
         "ещё один верный ответ " + x(2) + "; поправил: " + kExaminer},
        {{"amend", "3", "--credit-all"},
         "Вопрос 3, засчитать всем: до — верный ответ " + k(3) + ", после — засчитан всем.",
         {"анна | 1 | 57 | 840 | отлично", "борис | 1 | 44 | 730 | хорошо", "вера | 1 | 32 | 650 | неплохо",
          "глеб | 1 | 10 → 12 | 510 → 540 | очень плохо → плохо", "дина | 1 | 79 | 970 | отлично"},
         "Меняется сырой балл попыток: 1 из 5; баллы: 1; оценка: 1.",
         "засчитать всем; поправил: " + std::string(kExaminer)},
    };
}

std::vector<std::string> shown(const Step& step, const std::string& last) {
    std::vector<std::string> lines{step.about, kHeader};
    lines.insert(lines.end(), step.rows.begin(), step.rows.end());
    lines.push_back(step.changes);
    lines.push_back(last);
    return lines;
}

TEST_P(Amend, DryRunShowsTheHandWorkedScoresAndTheRealRunWritesThem) {
    std::size_t written = 0;
    for (const Step& step : three_steps()) {
        SCOPED_TRACE(step.about);
        std::vector<std::string> dry_args = step.args;
        dry_args.push_back("--dry-run");
        const std::string before = snapshot(record());
        const ProgramRun dry = cstest(dry_args);
        ASSERT_EQ(dry.status, 0) << dry.errors;
        EXPECT_EQ(lines_of(dry.output), shown(step, "Пробный запуск: запись попыток " + record() + " не изменена."));
        EXPECT_EQ(snapshot(record()), before) << "the dry run changed the record";

        const std::int64_t from = std::time(nullptr);
        const ProgramRun real = cstest(step.args);
        ASSERT_EQ(real.status, 0) << real.errors;
        EXPECT_EQ(lines_of(real.output), shown(step, "Поправка записана в запись попыток " + record() + "."));
        const std::vector<record::Amendment> kept = amendments();
        ASSERT_EQ(kept.size(), ++written);
        EXPECT_EQ(kept.back().question, std::stoi(step.args[1]));
        EXPECT_EQ(kept.back().by, kExaminer);
        EXPECT_GE(kept.back().at, from);
        EXPECT_LE(kept.back().at, std::time(nullptr));

        // The log holds the amendment as an event of the whole exam, of its time.
        std::vector<record::Event> log;
        std::string error;
        ASSERT_TRUE(record::read_events(record(), log, error)) << error;
        ASSERT_FALSE(log.empty());
        const record::Event& event = log.back();
        EXPECT_EQ(event.happening, record::Happening::kAmended);
        EXPECT_EQ(event.candidate, "");
        EXPECT_EQ(event.attempt, std::nullopt);
        EXPECT_EQ(event.question, kept.back().question);
        EXPECT_EQ(event.at, kept.back().at);
        EXPECT_EQ(event.seat.machine, record::this_seat().machine);
        EXPECT_EQ(event.detail, step.logged);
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

TEST_P(Amend, ListsAndReportScoreByTheAmendedKeyAndKeepWhatTheEndScreenShowed) {
    for (const Step& step : three_steps()) ASSERT_EQ(cstest(step.args).status, 0) << step.about;

    const ProgramRun results = cstest({"results", "--csv"});
    ASSERT_EQ(results.status, 0) << results.errors;
    EXPECT_EQ(lines_of(results.output),
              (std::vector<std::string>{
                  "candidate,attempt,started,ended,ending,answered,right,wrong,score,grade,limit,seen_score,seen_grade",
                  "анна,1,{time},{time},finished,80,61,19,840,отлично,170,810,очень хорошо",
                  "борис,1,{time},{time},finished,80,51,29,730,хорошо,170,760,",
                  "вера,1,{time},{time},finished,80,41,39,650,неплохо,170,660,",
                  "глеб,1,{time},{time},finished,80,25,55,540,плохо,170,510,очень плохо",
                  "дина,1,{time},{time},finished,80,79,1,970,отлично,170,,"}));
    // A terminal's table shows them in the cells, cut as any text from the record is to
    // keep the table on the screen.
    const ProgramRun table = cstest({"results"});
    ASSERT_EQ(table.status, 0) << table.errors;
    EXPECT_NE(table.output.find("  закончена  80       61     19       840 (было 810)  отлично (было "), std::string::npos)
        << table.output;

    // An answer's verdict by the amended key, and the one given at the time where it differs.
    const std::vector<std::string> answers = lines_of(cstest({"answers", "--csv"}).output);
    EXPECT_TRUE(has_line(answers, "анна,{time},1," + x(1) + ",1,0,0"));
    EXPECT_TRUE(has_line(answers, "дина,{time},1," + k(1) + ",0,0,1"));
    EXPECT_TRUE(has_line(answers, "глеб,{time},3," + x(3) + ",1,0,0"));
    EXPECT_TRUE(has_line(answers, "анна,{time},4," + k(4) + ",1,0,"));

    const ProgramRun report = cstest({"report"});
    ASSERT_EQ(report.status, 0) << report.errors;
    const std::vector<std::string> lines = lines_of(report.output);
    EXPECT_TRUE(has_line(lines, "глеб | {date} | 0 | 25 | 55 | 540 (было 510) | плохо (было очень плохо)")) << report.output;
    EXPECT_TRUE(has_line(lines, "вера | {date} | 0 | 41 | 39 | 650 (было 660) | неплохо")) << report.output;
    EXPECT_TRUE(has_line(lines, "дина | {date} | 0 | 79 | 1 | 970 | отлично")) << "the score it showed is the same";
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
TEST_P(Amend, UndoTakesBackTheLastAmendmentAndThenTheOneBefore) {
    const std::string original = lines_of(cstest({"results", "--csv"}).output).back();
    ASSERT_EQ(cstest({"amend", "1", "--key", x(1)}).status, 0);
    ASSERT_EQ(cstest({"amend", "1", "--accept", k(1)}).status, 0);
    const std::vector<record::Amendment> made = amendments();
    ASSERT_EQ(made.size(), 2u);
    const auto undone = [](const std::string& what) { return "отмена поправки «" + what + "» (" + kExaminer + ", {time})"; };

    // With both right, анна 61 and 19 (840), борис and дина as they sat; the accepted
    // key taken back leaves X1 alone.
    const ProgramRun first = cstest({"amend", "1", "--undo", "--reason", "поспешили"});
    ASSERT_EQ(first.status, 0) << first.errors;
    EXPECT_EQ(lines_of(first.output),
              (std::vector<std::string>{
                  "Вопрос 1, " + undone("ещё один верный ответ " + k(1)) + ": до — верные ответы " +
                      both(k(1), x(1)) + ", после — верный ответ " + x(1) + ".",
                  kHeader, "анна | 1 | 57 | 840 | отлично", "борис | 1 | 45 → 44 | 760 → 730 | хорошо",
                  "вера | 1 | 30 | 660 | неплохо", "глеб | 1 | 10 | 510 | очень плохо", "дина | 1 | 80 → 79 | 970 | отлично",
                  "Меняется сырой балл попыток: 2 из 5; баллы: 1; оценка: 0.",
                  "Поправка записана в запись попыток " + record() + "."}));

    const ProgramRun second = cstest({"amend", "1", "--undo"});
    ASSERT_EQ(second.status, 0) << second.errors;
    EXPECT_EQ(lines_of(second.output),
              (std::vector<std::string>{
                  "Вопрос 1, " + undone("новый ключ " + x(1)) + ": до — верный ответ " + x(1) +
                      ", после — верный ответ " + k(1) + ".",
                  kHeader, "анна | 1 | 57 → 55 | 840 → 810 | отлично → очень хорошо",
                  "борис | 1 | 44 → 45 | 730 → 760 | хорошо", "вера | 1 | 30 | 660 | неплохо",
                  "глеб | 1 | 10 | 510 | очень плохо", "дина | 1 | 79 → 80 | 970 | отлично",
                  "Меняется сырой балл попыток: 3 из 5; баллы: 2; оценка: 1.",
                  "Поправка записана в запись попыток " + record() + "."}));
    EXPECT_EQ(lines_of(cstest({"results", "--csv"}).output).back(), original) << "every score as the end screen showed it";

    const std::string before = snapshot(record());
    const ProgramRun third = cstest({"amend", "1", "--undo"});
    EXPECT_EQ(third.status, 1);
    EXPECT_EQ(third.errors,
              "cstest amend: у вопроса 1 нет поправок, которые можно отменить (запись " + record() + ")\n");
    EXPECT_EQ(snapshot(record()), before);

    const std::vector<record::Amendment> kept = amendments();
    ASSERT_EQ(kept.size(), 4u) << "an undo is a row of its own; the amendments stay";
    EXPECT_EQ(kept[2].change, record::Change::kUndo);
    EXPECT_EQ(kept[2].undoes, made[1].id);
    EXPECT_EQ(kept[2].reason, "поспешили");
    EXPECT_EQ(kept[3].undoes, made[0].id);
}

// What keeps any amendment from being written until it is let go, and lets the record
// be read: a file's write lock, or on a server a lock on the table of amendments.
class Holding {
public:
    explicit Holding(const std::string& record) {
        if (record::on_server(record)) {
            server_ = std::make_unique<testing_support::PgSession>(record);
            EXPECT_TRUE(server_->run("BEGIN; LOCK TABLE amendments IN SHARE MODE").ok);
        } else {
            EXPECT_EQ(sqlite3_open(record.c_str(), &file_), SQLITE_OK);
            EXPECT_EQ(sqlite3_exec(file_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        }
    }
    ~Holding() { let_go(); }
    void let_go() {
        if (server_) server_->run("ROLLBACK");
        server_.reset();
        if (file_) sqlite3_exec(file_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(file_);
        file_ = nullptr;
    }

private:
    std::unique_ptr<testing_support::PgSession> server_;
    sqlite3* file_ = nullptr;
};

// Whether both examiners have read the record and wait to write: each says so on a
// file; on a server, the server shows both waiting for a lock.
bool both_waiting(const std::string& record, const std::vector<std::unique_ptr<StartedProgram>>& examiners) {
    if (record::on_server(record))
        return testing_support::run_on_server(record, "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                                                      "AND application_name = 'cstest' AND wait_event_type = 'Lock'")
                   .value == "2";
    return std::all_of(examiners.begin(), examiners.end(), [](const auto& examiner) {
        return examiner->errors_so_far().find(" занята другими программами") != std::string::npos;
    });
}

// Two examiners amend question 1 at once, each to a key of their own. Both read the
// record while it is held, so each amends over no amendment; the first to write wins,
// and the second, finding the first's amendment, is told and writes nothing.
TEST_P(Amend, OfTwoExaminersAtOnceOneWinsAndTheOtherIsTold) {
    Holding holding(record());
    std::vector<std::unique_ptr<StartedProgram>> examiners;
    for (const int step : {1, 2})
        examiners.push_back(std::make_unique<StartedProgram>(
            testing_support::Files{}, "", "0", command({"amend", "1", "--key", std::string(1, wrong(1, step))})));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!both_waiting(record(), examiners) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(both_waiting(record(), examiners)) << "both examiners were to wait for the record";
    holding.let_go();

    std::vector<ProgramRun> runs;
    for (auto& examiner : examiners) runs.push_back(examiner->wait());
    ASSERT_EQ(runs[0].status + runs[1].status, 1) << runs[0].errors << runs[1].errors;
    const std::size_t won = runs[0].status == 0 ? 0 : 1;
    const std::string winners_key(1, wrong(1, static_cast<int>(won) + 1));
    EXPECT_EQ(lines_of(runs[won].output).back(), "Поправка записана в запись попыток " + record() + ".");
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

INSTANTIATE_TEST_SUITE_P(Amend, Amend, ::testing::Bool(), [](const auto& test) { return engine_of(test.param); });

// Amendments made in a file go with its attempts into a record on a server, each once,
// an undo taking back the same amendment there; and back into another file.
class AmendImport : public FiveSat {
protected:
    void SetUp() override { sat_on(false); }
};

TEST_F(AmendImport, CarriesEachAmendmentOnceAndUndoesTheSameThere) {
    ASSERT_EQ(cstest({"amend", "1", "--key", x(1)}).status, 0);
    ASSERT_EQ(cstest({"amend", "2", "--accept", x(2)}).status, 0);
    ASSERT_EQ(cstest({"amend", "1", "--undo"}).status, 0);
    const testing_support::TestDatabase server;
    const struct {
        const char* attempts;
        const char* amendments;
    } rounds[] = {{"5", "3"}, {"0", "0"}};
    for (const auto& round : rounds) {
        const ProgramRun run = testing_support::run_program({}, "", "0", command({"import", record()}, server.uri()));
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(run.output.rfind(std::string("перенесено попыток: ") + round.attempts + ";", 0), 0u) << run.output;
        EXPECT_NE(run.output.find(std::string("; поправок ключа перенесено: ") + round.amendments + ";"), std::string::npos)
            << run.output;
    }
    const auto lines = [this](const std::string& on, const char* list) {
        return lines_of(testing_support::run_program({}, "", "0", command({list, "--csv"}, on)).output);
    };
    EXPECT_EQ(lines(server.uri(), "results"), lines(record(), "results"));
    EXPECT_EQ(lines(server.uri(), "answers"), lines(record(), "answers"));
    std::vector<record::Amendment> there;
    std::string error;
    ASSERT_TRUE(record::read_amendments(server.uri(), material::built_fingerprint(), there, error)) << error;
    ASSERT_EQ(there.size(), 3u);
    EXPECT_EQ(there[2].change, record::Change::kUndo);
    EXPECT_EQ(there[2].undoes, there[0].id);
    EXPECT_EQ(there[0].by, kExaminer);

    const std::string back = folder_.file("back.db");
    ASSERT_EQ(testing_support::run_program({}, "", "0", command({"import", server.uri()}, back)).status, 0);
    EXPECT_EQ(lines(back, "results"), lines(record(), "results"));
}

// A mistake in the command line (status 2) or an amendment the record refuses (status
// 1): said in one line, nothing on standard output, the record as it was.
struct Refused {
    const char* name;
    std::vector<std::string> args;  // after "amend"
    int status;
    std::string says;
};

class AmendRefuses : public FiveSat, public ::testing::WithParamInterface<std::tuple<bool, Refused>> {
protected:
    void SetUp() override { sat_on(std::get<0>(GetParam())); }
};

TEST_P(AmendRefuses, SaysWhyAndLeavesTheRecordAsItWas) {
    const Refused& c = std::get<1>(GetParam());
    std::vector<std::string> args = {"amend"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const std::string before = snapshot(record());
    const ProgramRun run = cstest(args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
    EXPECT_NE(run.errors.find("cstest amend: " + c.says), std::string::npos) << run.errors;
    EXPECT_EQ(snapshot(record()), before);
    EXPECT_TRUE(amendments().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Amend, AmendRefuses,
    ::testing::Combine(
        ::testing::Bool(),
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
            Refused{"no_amendment", {"1", "--dry-run"}, 2,
                    "нужна одна поправка: --key БУКВА, --accept БУКВА, --credit-all или --undo"},
            Refused{"two_amendments", {"1", "--key", "A", "--credit-all"}, 2, "--key и --credit-all вместе не даются"},
            Refused{"blank_reason", {"1", "--credit-all", "--reason", " "}, 2, "после --reason нужна причина"},
            Refused{"the_key_it_has", {"1", "--key", k(1)}, 1,
                    "поправка ничего не меняет: вопрос 1 и так — верный ответ " + k(1)},
            Refused{"accepting_the_key", {"2", "--accept", k(2), "--dry-run"}, 1, "поправка ничего не меняет"},
            Refused{"nothing_to_undo", {"5", "--undo"}, 1, "у вопроса 5 нет поправок, которые можно отменить"})),
    [](const auto& test) { return std::string(engine_of(std::get<0>(test.param))) + "_" + std::get<1>(test.param).name; });

// Records that give an amendment nothing to amend, on the engines where there are such:
// left as they were.
struct Empty {
    const char* name;
    void (*make)(const std::string& record);
    std::string says;  // {record} for the record's name
    enum { kBoth, kFile, kServer } where = kBoth;
};

class AmendWithout : public ::testing::TestWithParam<std::tuple<bool, Empty>> {};

TEST_P(AmendWithout, AFinishedAttemptIsRefusedAndChangesNothing) {
    const auto& [on_server, c] = GetParam();
    const testing_support::TempFolder folder;
    const std::unique_ptr<testing_support::TestDatabase> database =
        on_server ? std::make_unique<testing_support::TestDatabase>() : nullptr;
    const std::string record = database ? database->uri() : folder.file("lab.db");
    c.make(record);
    const std::string before = snapshot(record);
    Extra extra;
    extra.args = {"amend", "1", "--credit-all", "--record", record};
    const ProgramRun run = testing_support::run_program({}, "", "0", extra);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, "cstest amend: " + std::regex_replace(c.says, std::regex("\\{record\\}"), record) + "\n");
    EXPECT_EQ(snapshot(record), before);
}

// A sitting of `files` that leaves its attempt after one answer, or finishes it.
void sat(const std::string& record, const testing_support::Files& files, const std::string& keys) {
    Extra extra;
    extra.args = {"--record", record};
    ASSERT_EQ(testing_support::run_program(files, keys, "0", extra).status, 0);
}

const std::string kNoFinished =
    "в записи попыток {record} нет законченных попыток с вопросами этой программы: поправлять ключ не для чего";

std::vector<std::tuple<bool, Empty>> empty_records() {
    const std::vector<Empty> all = {
        {"no_record", [](const std::string&) {}, "запись попыток {record}: файла нет", Empty::kFile},
        {"nothing_made_yet", [](const std::string&) {}, kNoFinished, Empty::kServer},
        {"attempt_left_by_esc",
         [](const std::string& record) { sat(record, testing_support::data_files_in(CSTEST_MATERIAL), "Enter Enter Esc"); },
         kNoFinished},
        {"finished_with_other_questions",
         [](const std::string& record) { sat(record, testing_support::whole_test(), "Enter*82"); }, kNoFinished},
        {"older_record_without_one", testing_support::make_version_two_record, kNoFinished, Empty::kFile},
    };
    std::vector<std::tuple<bool, Empty>> cases;
    for (const Empty& c : all) {
        if (c.where != Empty::kServer) cases.emplace_back(false, c);
        if (c.where != Empty::kFile) cases.emplace_back(true, c);
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Amend, AmendWithout, ::testing::ValuesIn(empty_records()), [](const auto& test) {
    return std::string(engine_of(std::get<0>(test.param))) + "_" + std::get<1>(test.param).name;
});

}  // namespace
