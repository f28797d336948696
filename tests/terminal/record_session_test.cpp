// The record of attempts with the real program on a pseudo-terminal, as a candidate
// meets it over SSH, on either engine (a file, or a database on the tests' PostgreSQL
// server): a lost link or a killed program and the start that follows, the limit
// passed while away, a second program for the same candidate, a database that cannot
// be used. On a file alone: a record that another program holds, and the record
// removed or replaced during the test.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "postgres_database.h"
#include "program.h"
#include "pseudo_terminal.h"
#include "record_fixtures.h"
#include "terminfo.h"
#include "vterm_screen.h"

namespace {

// How long a program that should end by itself is given to: far more than it needs, so
// that a machine busy with other builds does not fail a test that holds.
constexpr int kEndsWithinMs = 10000;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kProgram = CSTEST;
const std::string kMaterial = MATERIAL_DIR;

// A folder for the record, the default record (state/), and what the programs say on
// standard error.
class Scratch : public testing_support::TempFolder {
public:
    std::string database() const { return file("lab.db"); }
    std::string default_record() const { return file("state/cstest/attempts.db"); }
};

// A command line of the program's own: an examiner's command rather than the test.
struct CommandLine {
    std::vector<std::string> args;
    int columns = 80, rows = 25;  // of its terminal
};

// The program on a pseudo-terminal with a terminal emulator showing what it draws.
class Candidate {
public:
    Candidate(const Scratch& scratch, const std::string& name, const std::string& database)
        : Candidate(scratch, name, CommandLine{{"--record", database, "--candidate", name}}) {}
    // `label` names the file of what it says on standard error.
    Candidate(const Scratch& scratch, const std::string& label, const CommandLine& command)
        : errors_(scratch.file(label + std::to_string(++started_) + ".errors")),
          columns_(command.columns),
          rows_(command.rows),
          screen_(command.rows, command.columns) {
        const std::vector<std::string> args = command.args;
        const std::string errors = errors_, state = scratch.file("state");
        pty_ = std::make_unique<testing_support::Pty>([args, errors, state] {
            const int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, STDERR_FILENO);
            setenv("XDG_STATE_HOME", state.c_str(), 1);
            testing_support::run_program_in(kProgram, kMaterial, "xterm-256color", args);
        }, columns_, rows_);
    }
    Candidate(const Scratch& scratch, const std::string& name) : Candidate(scratch, name, scratch.database()) {}

    void press(const std::string& keys) { pty_->send(keys); }

    // Keys that answer question n right or wrong.
    void answer(int n, bool right) {
        const int letter = testing_support::right_letter(n) - 'A';
        std::string keys;
        for (int i = 0; i < (right ? letter : (letter + 1) % 5); ++i) keys += "\x1b[B";
        press(keys + "\r");
    }

    // Row y (1-based) from column `from` to `to`, as the emulator shows it.
    std::string text(int y, int from, int to) {
        take_output(50);
        std::string row;
        for (int x = from; x <= to; ++x) row += screen_.at(y - 1, x - 1).glyph;
        return row;
    }

    // Waits up to `limit` for row y to show `wanted` from column `from` on.
    bool shows(int y, int from, const std::string& wanted, std::chrono::milliseconds limit = 5s) {
        const int to = from + static_cast<int>(testing_support::cp866(wanted).size()) - 1;
        for (const auto deadline = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < deadline;)
            if (text(y, from, to) == wanted) return true;
        return text(y, from, to) == wanted;
    }
    bool shows_question(int n, std::chrono::milliseconds limit = 5s) {
        return shows(4, 75, n < 10 ? "   " + std::to_string(n) : "  " + std::to_string(n), limit);
    }

    // The first row that holds `part`, waiting up to `limit` for one; empty if none does.
    std::string row_with(const std::string& part, std::chrono::milliseconds limit = 5s) {
        const int y = y_of(part, limit);
        return y > 0 ? text(y, 1, columns_) : std::string();
    }
    // The number of that row, from 1; 0 if none holds `part`.
    int y_of(const std::string& part, std::chrono::milliseconds limit = 5s) {
        for (const auto deadline = std::chrono::steady_clock::now() + limit;;) {
            take_output(50);
            for (int y = 0; y < rows_; ++y) {
                std::string row;
                for (int x = 0; x < columns_; ++x) row += screen_.at(y, x).glyph;
                if (row.find(part) != std::string::npos) return y + 1;
            }
            if (std::chrono::steady_clock::now() >= deadline) return 0;
        }
    }
    // Whether the cell at row y, column x (1-based) is shown in reverse.
    bool reversed(int y, int x) {
        take_output(50);
        return screen_.at(y - 1, x - 1).reverse;
    }
    // Waits up to `limit` until the program's output from byte `from` on holds `part`.
    bool wrote(const std::string& part, std::size_t from, std::chrono::milliseconds limit = 5s) {
        for (const auto deadline = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < deadline;)
            if (output().find(part, from) != std::string::npos) return true;
        return false;
    }

    std::string output() {
        take_output(50);
        return all_output_;
    }
    std::string errors() const { return testing_support::read_file(errors_); }
    testing_support::Pty& pty() { return *pty_; }

private:
    void take_output(int quiet_ms) {
        const std::string bytes = pty_->read_until_quiet(quiet_ms, quiet_ms).bytes;
        screen_.write(bytes);
        all_output_ += bytes;
    }

    static inline int started_ = 0;  // each program's errors in a file of its own
    std::string errors_;
    int columns_, rows_;
    std::unique_ptr<testing_support::Pty> pty_;
    testing_support::VtermScreen screen_;
    std::string all_output_;
};

// `word` as one word for the shell.
std::string quoted(const std::string& word) {
    std::string out = "'";
    for (const char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The lines of `cstest LIST --csv` on the record, without their CR.
std::vector<std::string> csv(const std::string& list, const std::string& database) {
    const std::string command = kProgram + " " + list + " --csv --record " + quoted(database);
    std::FILE* pipe = popen(command.c_str(), "r");
    std::vector<std::string> lines;
    char line[512];
    while (pipe && std::fgets(line, sizeof line, pipe)) {
        std::string text = line;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        lines.push_back(text);
    }
    if (pipe) pclose(pipe);
    return lines;
}

// The record of a test on one engine: a file in the scratch folder, or a database of
// the test's own on the tests' PostgreSQL server.
enum class Engine { kSqlite, kPostgres };

class TestRecord {
public:
    TestRecord(Engine engine, const Scratch& scratch) : path_(scratch.database()) {
        if (engine == Engine::kPostgres) database_ = std::make_unique<testing_support::TestDatabase>();
    }
    std::string name() const { return database_ ? database_->uri() : path_; }
    testing_support::PostgresServer& server() const { return database_->server(); }
    bool run_sql(const std::string& sql) const {
        if (!database_) return testing_support::run_sql(path_, sql);
        const testing_support::PgSession::Reply reply = testing_support::run_on_server(name(), sql);
        EXPECT_TRUE(reply.ok) << reply.error;
        return reply.ok;
    }
    // What the program cannot use as a record: a file that is no database, or a
    // database where another program keeps a table of the record's name.
    void make_unusable() const {
        if (database_) {
            ASSERT_TRUE(run_sql("CREATE TABLE attempts (note text); INSERT INTO attempts VALUES ('not an attempt')"));
        } else {
            std::ofstream(path_) << std::string(4096, 'x');
        }
    }
    // What an unusable record holds, to see that it was left as it was.
    std::string contents() const {
        if (!database_) return testing_support::read_file(path_);
        return testing_support::run_on_server(name(), "SELECT string_agg(note, ',') FROM attempts").value;
    }

private:
    std::string path_;
    std::unique_ptr<testing_support::TestDatabase> database_;
};

// Moves the open attempt's start `seconds` into the past, as if the candidate had been
// away that long since first starting it.
void started_ago(const TestRecord& record, int seconds) {
    EXPECT_TRUE(record.run_sql("UPDATE attempts SET started = started - " + std::to_string(seconds) + " WHERE ended IS NULL"));
}

// Five questions answered, the odd ones right.
void answer_five(Candidate& candidate) {
    ASSERT_TRUE(candidate.shows(16, 27, "Желаем успеха!"));
    candidate.press("\r");
    for (int n = 1; n <= 5; ++n) {
        ASSERT_TRUE(candidate.shows_question(n));
        candidate.answer(n, n % 2 == 1);
    }
    ASSERT_TRUE(candidate.shows_question(6));
}

const char* engine_name(Engine engine) { return engine == Engine::kSqlite ? "sqlite" : "postgres"; }

// A test on each engine: a record there, and a scratch folder for the rest.
class OnEngine : public ::testing::TestWithParam<Engine> {
protected:
    const Scratch scratch;
    const TestRecord record{GetParam(), scratch};
};

// How the program is lost: the terminal hung up, as a dropped SSH link leaves it, or
// the program killed outright.
enum class Loss { kHangUp, kKill };

class LostProgram : public ::testing::TestWithParam<std::tuple<Engine, Loss>> {};

TEST_P(LostProgram, IsResumedAtTheNextStartWithTheClockOfTheFirst) {
    const auto [engine, loss] = GetParam();
    const Scratch scratch;
    const TestRecord record(engine, scratch);
    {
        Candidate first(scratch, "ivanov", record.name());
        answer_five(first);
        const int status = loss == Loss::kHangUp ? first.pty().hang_up() : first.pty().kill_outright();
        EXPECT_EQ(status, loss == Loss::kHangUp ? 128 + SIGHUP : 128 + SIGKILL);
    }
    started_ago(record, 600);
    Candidate again(scratch, "ivanov", record.name());
    ASSERT_TRUE(again.shows_question(6)) << "question 6 first, on the exam screen";
    EXPECT_EQ(again.text(2, 75, 78), " 10'") << "ten minutes since the first start";
    EXPECT_EQ(again.text(6, 1, 20).find("Предлагаемый"), std::string::npos) << "no introduction";

    const auto answers = csv("answers", record.name());
    ASSERT_EQ(answers.size(), 6u);
    for (int n = 1; n <= 5; ++n) {
        std::istringstream fields(answers[static_cast<std::size_t>(n)]);
        std::string candidate, started, question, letter, right;
        std::getline(fields, candidate, ',');
        std::getline(fields, started, ',');
        std::getline(fields, question, ',');
        std::getline(fields, letter, ',');
        std::getline(fields, right, ',');
        EXPECT_EQ(candidate, "ivanov");
        EXPECT_EQ(question, std::to_string(n));
        EXPECT_EQ(right, n % 2 == 1 ? "1" : "0");
    }
}

INSTANTIATE_TEST_SUITE_P(Record, LostProgram,
                         ::testing::Combine(::testing::Values(Engine::kSqlite, Engine::kPostgres),
                                            ::testing::Values(Loss::kHangUp, Loss::kKill)),
                         [](const auto& test) {
                             return std::string(engine_name(std::get<0>(test.param))) +
                                    (std::get<1>(test.param) == Loss::kHangUp ? "_hang_up" : "_kill_9");
                         });

TEST_P(OnEngine, EscClosesTheAttemptAndTheNextStartIsANewOne) {
    {
        Candidate first(scratch, "petrov", record.name());
        answer_five(first);
        first.press("\x1b");
        EXPECT_TRUE(first.pty().ends_within(kEndsWithinMs));
    }
    Candidate again(scratch, "petrov", record.name());
    EXPECT_TRUE(again.shows(16, 27, "Желаем успеха!")) << "a new attempt starts with the introduction";
    const auto results = csv("results", record.name());
    ASSERT_EQ(results.size(), 2u) << "the new attempt begins only past the introduction";
    EXPECT_NE(results[1].find(",left,5,3,2,,"), std::string::npos) << results[1];
}

TEST_P(OnEngine, LimitPassedWhileAwayEndsTheAttemptWithItsScore) {
    {
        Candidate first(scratch, "sidorov", record.name());
        answer_five(first);
        first.pty().hang_up();
    }
    started_ago(record, 10300);
    Candidate again(scratch, "sidorov", record.name());
    // Three right and two wrong: raw 3, scaled 480.
    ASSERT_TRUE(again.shows(10, 10, "Вы набрали 480 очков из 1000 возможных."));
    again.press("\r");
    EXPECT_TRUE(again.pty().ends_within(kEndsWithinMs));
    const auto results = csv("results", record.name());
    ASSERT_EQ(results.size(), 2u);
    EXPECT_NE(results[1].find(",time,5,3,2,480,"), std::string::npos) << results[1];
}

TEST_P(OnEngine, ASecondProgramForTheSameCandidateIsRefusedAndTouchesNothing) {
    Candidate first(scratch, "kuznetsov", record.name());
    answer_five(first);
    Candidate second(scratch, "kuznetsov", record.name());
    ASSERT_TRUE(second.pty().ends_within(kEndsWithinMs)) << "the second program waits";
    EXPECT_EQ(second.pty().status(), 1);
    EXPECT_EQ(second.output(), "") << "the second program wrote to its terminal";
    EXPECT_EQ(second.errors(), "cstest: кандидат kuznetsov уже проходит тест в другой программе (запись " +
                                   record.name() + ")\n");
    // The first goes on: its sixth answer is kept.
    first.answer(6, true);
    ASSERT_TRUE(first.shows_question(7));
    EXPECT_EQ(csv("answers", record.name()).size(), 7u);
}

TEST_P(OnEngine, ADatabaseThatCannotBeUsedLeavesTheTerminalUntouched) {
    record.make_unusable();
    const std::string before = record.contents();
    Candidate candidate(scratch, "popov", record.name());
    ASSERT_TRUE(candidate.pty().ends_within(kEndsWithinMs));
    EXPECT_EQ(candidate.pty().status(), 1);
    EXPECT_EQ(candidate.output(), "");
    EXPECT_NE(candidate.errors().find("запись попыток " + record.name() + ": "), std::string::npos) << candidate.errors();
    EXPECT_NE(candidate.errors().find("--no-record"), std::string::npos) << candidate.errors();
    EXPECT_EQ(record.contents(), before);
}

// The processor time a process has used, user and system, in clock ticks.
long processor_ticks(pid_t pid) {
    std::istringstream stat(testing_support::read_file("/proc/" + std::to_string(pid) + "/stat"));
    std::string field;
    long user = 0, system = 0;
    for (int i = 1; i <= 13 && stat >> field; ++i) {
        if (i == 2)
            while (field.back() != ')' && stat >> field) {
            }
    }
    stat >> user >> system;
    return user + system;
}

// The examiner's live view of a room of three: ivanov at question 3, sidorov near the
// limit (165 of 170 minutes), petrov's link cut. It redraws in place, only what changed,
// when ivanov answers; it ends on q, and on Ctrl-C, with the terminal handed back.
TEST_P(OnEngine, StatusWatchRedrawsTheRoomAndHandsTheTerminalBack) {
    Candidate ivanov(scratch, "ivanov", record.name()), sidorov(scratch, "sidorov", record.name());
    {
        Candidate petrov(scratch, "petrov", record.name());
        for (Candidate* sitting : {&ivanov, &sidorov, &petrov}) {
            ASSERT_TRUE(sitting->shows(16, 27, "Желаем успеха!"));
            sitting->press("\r");
            ASSERT_TRUE(sitting->shows_question(1));
            sitting->answer(1, true);
            ASSERT_TRUE(sitting->shows_question(2));
        }
        ivanov.answer(2, false);
        ASSERT_TRUE(ivanov.shows_question(3));
        petrov.pty().hang_up();
    }
    ASSERT_TRUE(record.run_sql("UPDATE attempts SET started = started - 9900 WHERE candidate = 'sidorov'"));

    console::TerminalDescription terminal;
    std::string error;
    ASSERT_TRUE(console::describe_terminal("xterm-256color", terminal, error)) << error;
    const std::string handed_back = terminal.caps.sgr0 + terminal.show_cursor + terminal.alternate_off;
    const CommandLine watching{{"status", "--watch", "--record", record.name()}};
    Candidate watch(scratch, "watch", watching);
    EXPECT_NE(watch.row_with("Идут: 2   нет связи: 1   меньше 10 мин: 1"), "");
    EXPECT_EQ(watch.row_with("ivanov").rfind("  ivanov    1 идёт          3 ░░░░░░░░░░  2 0/170", 0), 0u)
        << watch.row_with("ivanov");
    const std::string near = watch.row_with("sidorov");
    EXPECT_EQ(near.rfind("! sidorov   1 идёт          2 ░░░░░░░░░░  1 165/170 !", 0), 0u) << near;
    EXPECT_EQ(watch.row_with("petrov", 10s).rfind("! petrov    1 нет связи     2 ░░░░░░░░░░  1", 0), 0u)
        << watch.row_with("petrov");
    const int marked = watch.y_of("! sidorov");
    ASSERT_GT(marked, 0);
    EXPECT_TRUE(watch.reversed(marked, 1) && watch.reversed(marked, 60)) << "the whole line marked";
    EXPECT_FALSE(watch.reversed(watch.y_of("  ivanov"), 1));

    // Between readings it sleeps: over 4 s, far less than a second of the processor's time
    // (a view that spun would take nearly all of it).
    const long ticks = processor_ticks(watch.pty().pid());
    std::this_thread::sleep_for(4s);
    EXPECT_LT(processor_ticks(watch.pty().pid()) - ticks, sysconf(_SC_CLK_TCK) / 2);

    const std::size_t before = watch.output().size();
    ivanov.answer(3, true);
    EXPECT_EQ(watch.row_with("идёт          4 ░░░░░░░░░░  3").rfind("  ivanov", 0), 0u) << watch.row_with("ivanov");
    EXPECT_EQ(watch.output().find(terminal.caps.clear, before), std::string::npos) << "redrawn in place, not cleared";

    watch.press("q");
    EXPECT_TRUE(watch.wrote(handed_back, before));
    ASSERT_TRUE(watch.pty().ends_within(kEndsWithinMs));
    EXPECT_EQ(watch.pty().status(), 0) << watch.errors();

    Candidate interrupted(scratch, "watch", watching);
    ASSERT_NE(interrupted.row_with("ivanov"), "");
    const std::size_t drawn = interrupted.output().size();
    interrupted.press("\x03");
    EXPECT_TRUE(interrupted.wrote(handed_back, drawn));
    ASSERT_TRUE(interrupted.pty().ends_within(kEndsWithinMs));
    EXPECT_EQ(interrupted.pty().status(), 128 + SIGINT);
}

// A window narrower and lower than the usual: each line cut at its width (nothing
// wraps), the attempts that do not fit counted, the last row left alone; text from the
// record shown safe for the terminal.
TEST_P(OnEngine, StatusWatchFitsTheWindowAndShowsRecordTextSafely) {
    for (const char* name : {"ivanov", "petrov", "sidorov"}) {
        Candidate sitting(scratch, name, record.name());
        ASSERT_TRUE(sitting.shows(16, 27, "Желаем успеха!"));
        sitting.press("\r");
        ASSERT_TRUE(sitting.shows_question(1));
        sitting.pty().hang_up();
    }
    ASSERT_TRUE(record.run_sql("UPDATE events SET machine = 'lab\x1b[2J" + std::string(60, 'x') +
                               "' WHERE candidate = 'ivanov'"));
    Candidate narrow(scratch, "watch", CommandLine{{"status", "--watch", "--record", record.name()}, 72, 7});
    const std::string ivanov = narrow.row_with("ivanov");
    EXPECT_EQ(ivanov.rfind("! ivanov    1 нет связи     1 ░░░░░░░░░░  0 0/170", 0), 0u) << ivanov;
    EXPECT_NE(ivanov.find("lab?[2Jxxx"), std::string::npos) << ivanov;
    EXPECT_EQ(narrow.y_of("ivanov"), 5) << "on its own row: nothing wrapped";
    EXPECT_NE(narrow.row_with("… и ещё 2"), "");
    EXPECT_EQ(narrow.y_of("petrov", 0s), 0);
    EXPECT_EQ(ivanov.substr(ivanov.size() - 3), "xxx") << "cut at the window's edge";
    EXPECT_EQ(testing_support::trimmed(narrow.text(7, 1, 72)), "") << "the last row is never written";

    // Made narrower still: cleared and drawn anew, cut at the new edge.
    console::TerminalDescription terminal;
    std::string error;
    ASSERT_TRUE(console::describe_terminal("xterm-256color", terminal, error)) << error;
    const std::string left_part = narrow.text(5, 1, 50);
    ASSERT_NE(testing_support::trimmed(narrow.text(5, 51, 72)), "");
    const std::size_t before = narrow.output().size();
    narrow.pty().resize(50, 7);
    EXPECT_TRUE(narrow.wrote(terminal.caps.clear, before, 1s));
    EXPECT_EQ(narrow.text(5, 1, 50), left_part);
    EXPECT_EQ(testing_support::trimmed(narrow.text(5, 51, 72)), "") << "nothing past the window's edge";
    narrow.press("q");
    ASSERT_TRUE(narrow.pty().ends_within(kEndsWithinMs));
    EXPECT_EQ(narrow.pty().status(), 0);
}

INSTANTIATE_TEST_SUITE_P(Record, OnEngine, ::testing::Values(Engine::kSqlite, Engine::kPostgres),
                         [](const auto& test) { return std::string(engine_name(test.param)); });

// The field `index` (0-based) of a CSV line without quoted commas.
std::string field(const std::string& line, int index) {
    std::istringstream fields(line);
    std::string value;
    for (int i = 0; i <= index; ++i) std::getline(fields, value, ',');
    return value;
}

// Each attempt of `results`, as its candidate, ending and counts: "ivanov left 5 3 2".
std::vector<std::string> attempts_in(const std::string& database) {
    std::vector<std::string> lines = csv("results", database), attempts;
    for (std::size_t i = 1; i < lines.size(); ++i)
        attempts.push_back(field(lines[i], 0) + " " + field(lines[i], 4) + " " + field(lines[i], 5) + " " +
                           field(lines[i], 6) + " " + field(lines[i], 7));
    return attempts;
}

sqlite3* holding_the_write_lock(const std::string& database) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    return db;
}

void releasing(sqlite3* db) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// Another connection holds the record's write lock while the candidate answers three
// questions: each next question is shown at once, not when the record is free, and the
// answers go in, in order, once it is, while the candidate still looks at the fourth.
TEST(Record, ALockedRecordNeverHoldsTheScreen) {
    const Scratch scratch;
    Candidate candidate(scratch, "orlov");
    ASSERT_TRUE(candidate.shows(16, 27, "Желаем успеха!"));
    candidate.press("\r");
    ASSERT_TRUE(candidate.shows_question(1));

    sqlite3* const db = holding_the_write_lock(scratch.database());
    for (int n = 1; n <= 3; ++n) {
        candidate.answer(n, n != 2);
        EXPECT_TRUE(candidate.shows_question(n + 1, 1s)) << "question " << n + 1 << " waited for the record";
    }
    EXPECT_EQ(csv("answers", scratch.database()).size(), 1u) << "an answer went in past the lock";
    releasing(db);

    std::vector<std::string> answers;
    for (const auto deadline = std::chrono::steady_clock::now() + 5s;
         answers.size() < 4 && std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(100ms))
        answers = csv("answers", scratch.database());
    ASSERT_EQ(answers.size(), 4u) << "the answers were not written while question 4 was shown";
    for (int n = 1; n <= 3; ++n) {
        EXPECT_EQ(field(answers[static_cast<std::size_t>(n)], 2), std::to_string(n));
        EXPECT_EQ(field(answers[static_cast<std::size_t>(n)], 4), n != 2 ? "1" : "0");
    }
    candidate.press("\x1b");
    ASSERT_TRUE(candidate.pty().ends_within(kEndsWithinMs));
    EXPECT_EQ(candidate.pty().status(), 0);
    EXPECT_EQ(candidate.errors(), "");
}

// A record still locked when the candidate leaves: once the terminal is handed back, the
// program says that it waits, and writes what is left as soon as the lock goes.
TEST(Record, TheEndWaitsForALockedRecordAndSaysSo) {
    const Scratch scratch;
    Candidate candidate(scratch, "belov");
    ASSERT_TRUE(candidate.shows(16, 27, "Желаем успеха!"));
    candidate.press("\r");
    ASSERT_TRUE(candidate.shows_question(1));
    candidate.answer(1, true);
    ASSERT_TRUE(candidate.shows_question(2));
    sqlite3* const db = holding_the_write_lock(scratch.database());
    candidate.answer(2, false);
    ASSERT_TRUE(candidate.shows_question(3, 1s));
    candidate.press("\x1b");
    EXPECT_FALSE(candidate.pty().ends_within(1500)) << "the program did not wait for the record";
    releasing(db);
    ASSERT_TRUE(candidate.pty().ends_within(kEndsWithinMs));
    EXPECT_EQ(candidate.pty().status(), 0);
    EXPECT_EQ(candidate.errors(), "cstest: запись попыток " + scratch.database() +
                                      " занята другой программой; программа ждёт её, чтобы дописать ответы, не дольше 30 секунд\n");
    EXPECT_EQ(attempts_in(scratch.database()), std::vector<std::string>{"belov left 2 1 1"});
}

// ---- The record removed or replaced during the test ---------------------------------

std::string other_record(const Scratch& scratch) { return scratch.file("other.db"); }

// A sitting on `database` to make a record with: the introduction passed (unless
// `answers` is negative), `answers` answers (the odd ones right), then Esc, or the
// terminal hung up to leave the attempt open; then everything in the file itself, as in
// a record that is copied or moved.
void sit(const Scratch& scratch, const std::string& name, const std::string& database, int answers,
         bool leave_open = false) {
    {
        Candidate sitting(scratch, name, database);
        ASSERT_TRUE(sitting.shows(16, 27, "Желаем успеха!"));
        if (answers >= 0) sitting.press("\r");
        for (int n = 1; n <= answers; ++n) {
            ASSERT_TRUE(sitting.shows_question(n));
            sitting.answer(n, n % 2 == 1);
        }
        if (answers >= 0) {
            ASSERT_TRUE(sitting.shows_question(answers + 1));
        }
        if (leave_open) {
            sitting.pty().hang_up();
        } else {
            sitting.press("\x1b");
            ASSERT_TRUE(sitting.pty().ends_within(kEndsWithinMs));
        }
    }
    ASSERT_TRUE(testing_support::run_sql(database, "PRAGMA wal_checkpoint(TRUNCATE)"));
}

using Running = std::unique_ptr<Candidate>;

struct Replacement {
    const char* name;
    std::function<void(const Scratch&)> ready;     // what will take the record's place
    std::function<Running(const Scratch&)> put;    // takes it, during the test
    std::vector<std::string> says;                 // among the lines the test ends with
    std::vector<std::string> then;                 // the attempts at the record's path afterwards
    bool to_default_record = false;                // the attempt goes into the default record
};

void PrintTo(const Replacement& c, std::ostream* os) { *os << c.name; }

void unlink_or_fail(const std::string& path) { ASSERT_EQ(unlink(path.c_str()), 0) << path; }

Running moved_over(const Scratch& scratch) {
    EXPECT_EQ(rename(other_record(scratch).c_str(), scratch.database().c_str()), 0);
    return nullptr;
}

const char* const kRemoved = "во время теста удалена или заменена другим файлом";
const char* const kWrittenAgain = "попытка целиком записана заново, отдельной попыткой, в файл, который теперь лежит по пути";
const char* const kIvanovsAttempt = "ivanov left 5 3 2";

const Replacement kReplacements[] = {
    {"removed", [](const Scratch&) {},
     [](const Scratch& s) {
         unlink_or_fail(s.database());
         return Running{};
     },
     {kRemoved, kWrittenAgain}, {kIvanovsAttempt}},
    {"removed_with_its_journal_files", [](const Scratch&) {},
     [](const Scratch& s) {
         for (const char* end : {"", "-wal", "-shm"}) unlink_or_fail(s.database() + end);
         return Running{};
     },
     {kRemoved, kWrittenAgain}, {kIvanovsAttempt}},
    {"replaced_by_another_record", [](const Scratch& s) { sit(s, "other", other_record(s), 2); }, moved_over,
     {kRemoved, kWrittenAgain}, {"other left 2 1 1", kIvanovsAttempt}},
    {"replaced_by_a_record_with_the_candidates_open_attempt",
     [](const Scratch& s) { sit(s, "ivanov", other_record(s), 1, true); }, moved_over,
     {kRemoved, kWrittenAgain, "незаконченная попытка кандидата ivanov, которая уже была в "},
     {"ivanov open 1 1 0", kIvanovsAttempt}},
    // Another program of the candidate's runs on the new record: the attempt goes into
    // the default record instead, at the end.
    {"replaced_by_a_record_where_the_candidate_sits", [](const Scratch& s) { sit(s, "ivanov", other_record(s), -1); },
     [](const Scratch& s) {
         moved_over(s);
         auto second = std::make_unique<Candidate>(s, "ivanov");
         EXPECT_TRUE(second->shows(16, 27, "Желаем успеха!"));
         return second;
     },
     {kRemoved, "кандидат ivanov уже проходит тест в другой программе",
      "попытка целиком записана отдельной попыткой в запись по умолчанию"},
     {}, true},
};

class ReplacedRecord : public ::testing::TestWithParam<Replacement> {};

// Noticed at the next answer: the whole attempt is written again where the record now
// is, as an attempt of its own, beside what that record holds; the end says what
// happened, with status 1, as the record the test began with does not hold it all.
TEST_P(ReplacedRecord, GetsTheWholeAttemptAndTheEndSaysSo) {
    const Replacement& c = GetParam();
    const Scratch scratch;
    c.ready(scratch);
    sit(scratch, "first", scratch.database(), -1);  // so that ivanov's number differs from the new record's
    Candidate candidate(scratch, "ivanov");
    ASSERT_TRUE(candidate.shows(16, 27, "Желаем успеха!"));
    candidate.press("\r");
    for (int n = 1; n <= 3; ++n) {
        ASSERT_TRUE(candidate.shows_question(n));
        candidate.answer(n, n % 2 == 1);
    }
    ASSERT_TRUE(candidate.shows_question(4));
    const Running left_running = c.put(scratch);
    for (int n = 4; n <= 5; ++n) {
        candidate.answer(n, n % 2 == 1);
        ASSERT_TRUE(candidate.shows_question(n + 1, 1s));
    }
    candidate.press("\x1b");
    ASSERT_TRUE(candidate.pty().ends_within(5000));
    EXPECT_EQ(candidate.pty().status(), 1);
    const std::string errors = candidate.errors();
    for (const std::string& line : c.says) EXPECT_NE(errors.find(line), std::string::npos) << line << "\n" << errors;
    EXPECT_EQ(attempts_in(scratch.database()), c.then);
    if (c.to_default_record) {
        EXPECT_EQ(attempts_in(scratch.default_record()), std::vector<std::string>{kIvanovsAttempt});
    }
}

INSTANTIATE_TEST_SUITE_P(Record, ReplacedRecord, ::testing::ValuesIn(kReplacements),
                         [](const auto& test) { return std::string(test.param.name); });

// ---- A record on a PostgreSQL server alone --------------------------------------------

// Waits up to `limit` for `list` of the record to have `lines` lines.
std::vector<std::string> csv_of_size(const std::string& list, const std::string& record, std::size_t lines,
                                     std::chrono::milliseconds limit = 10s) {
    std::vector<std::string> found = csv(list, record);
    for (const auto deadline = std::chrono::steady_clock::now() + limit;
         found.size() != lines && std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(100ms))
        found = csv(list, record);
    return found;
}

// The introduction passed and questions 1 to `count` answered, the odd ones right,
// each next question shown at once.
void answer_up_to(Candidate& candidate, int from, int count) {
    for (int n = from; n <= count; ++n) {
        candidate.answer(n, n % 2 == 1);
        ASSERT_TRUE(candidate.shows_question(n + 1, 1s)) << "question " << n + 1 << " waited for the record";
    }
}

struct Outage {
    const char* name;
    bool back_before_the_end;
};

void PrintTo(const Outage& c, std::ostream* os) { *os << c.name; }

class ServerDown : public ::testing::TestWithParam<Outage> {};

// The server stopped in the middle of the test: the candidate goes on, the answers wait
// in memory, in order, and go in once the server is back. A server still down at the
// end gets nothing more: the whole attempt goes into the default record, with its id,
// and an import brings the missing answers over once the server is back.
TEST_P(ServerDown, LosesNoAnswer) {
    const Scratch scratch;
    const TestRecord record(Engine::kPostgres, scratch);
    Candidate candidate(scratch, "ivanov", record.name());
    ASSERT_TRUE(candidate.shows(16, 27, "Желаем успеха!"));
    candidate.press("\r");
    ASSERT_TRUE(candidate.shows_question(1));
    answer_up_to(candidate, 1, 2);
    ASSERT_EQ(csv_of_size("answers", record.name(), 3).size(), 3u);
    record.server().stop();
    answer_up_to(candidate, 3, 4);
    if (GetParam().back_before_the_end) {
        record.server().start();
        answer_up_to(candidate, 5, 5);
        EXPECT_EQ(csv_of_size("answers", record.name(), 6).size(), 6u) << "the answers did not go in once it was back";
        candidate.press("\x1b");
        ASSERT_TRUE(candidate.pty().ends_within(kEndsWithinMs));
        EXPECT_EQ(candidate.pty().status(), 0);
        EXPECT_EQ(candidate.errors(), "");
        EXPECT_EQ(attempts_in(record.name()), std::vector<std::string>{"ivanov left 5 3 2"});
        return;
    }
    candidate.press("\x1b");
    ASSERT_TRUE(candidate.pty().ends_within(40000));
    EXPECT_EQ(candidate.pty().status(), 1);
    const std::string errors = candidate.errors();
    for (const std::string& line : std::vector<std::string>{
             ": нет связи с сервером базы данных; программа ждёт её, чтобы дописать ответы, не дольше 30 секунд",
          "не попало сведений: 3 (нет связи с сервером базы данных",
          "попытка целиком записана отдельной попыткой в запись по умолчанию " + scratch.default_record(),
          "cstest import " + scratch.default_record() + " --record " + record.name()})
        EXPECT_NE(errors.find(line), std::string::npos) << line << "\n" << errors;
    EXPECT_EQ(attempts_in(scratch.default_record()), std::vector<std::string>{"ivanov left 4 2 2"});

    record.server().start();
    EXPECT_EQ(attempts_in(record.name()), std::vector<std::string>{"ivanov open 2 1 1"});
    const std::string import = kProgram + " import " + quoted(scratch.default_record()) + " --record " +
                               quoted(record.name()) + " > /dev/null";
    EXPECT_EQ(std::system(import.c_str()), 0);
    EXPECT_EQ(attempts_in(record.name()), std::vector<std::string>{"ivanov left 4 2 2"});
}

INSTANTIATE_TEST_SUITE_P(Postgres, ServerDown,
                         ::testing::Values(Outage{"back_before_the_end", true}, Outage{"down_at_the_end", false}),
                         [](const auto& test) { return std::string(test.param.name); });

// A program whose connection the server ends (its machine died, or an examiner ended
// it) frees the candidate's lock: the candidate resumes on another program. The first
// program, when it comes back, finds the lock taken and writes nothing more to the
// server; its attempt goes into its default record.
TEST(Postgres, ALockIsFreedWhenItsProgramsConnectionIsEnded) {
    const Scratch scratch;
    const TestRecord record(Engine::kPostgres, scratch);
    Candidate first(scratch, "petrov", record.name());
    answer_five(first);
    ASSERT_EQ(csv_of_size("answers", record.name(), 6).size(), 6u);
    ASSERT_TRUE(record.run_sql("SELECT pg_terminate_backend(pid, 10000) FROM pg_locks WHERE locktype = 'advisory' AND "
                               "objsubid = 2 AND database = (SELECT oid FROM pg_database WHERE datname = current_database())"));

    Candidate second(scratch, "petrov", record.name());
    ASSERT_TRUE(second.shows_question(6)) << second.errors();
    second.answer(6, true);
    ASSERT_TRUE(second.shows_question(7));
    first.answer(6, false);
    ASSERT_TRUE(first.shows_question(7, 1s));
    first.press("\x1b");
    ASSERT_TRUE(first.pty().ends_within(kEndsWithinMs));
    EXPECT_EQ(first.pty().status(), 1);
    for (const char* line : {"кандидат petrov уже проходит тест в другой программе (запись ",
                             "попытка целиком записана отдельной попыткой в запись по умолчанию"})
        EXPECT_NE(first.errors().find(line), std::string::npos) << line << "\n" << first.errors();

    const auto answers = csv_of_size("answers", record.name(), 7);
    ASSERT_EQ(answers.size(), 7u);
    EXPECT_EQ(field(answers[6], 4), "1") << "the second program's answer to question 6";
    EXPECT_EQ(attempts_in(scratch.default_record()), std::vector<std::string>{"petrov left 6 3 3"});
    second.press("\x1b");
    EXPECT_TRUE(second.pty().ends_within(kEndsWithinMs));
}

// A password in the URI is taken as libpq takes it, and shown nowhere: neither in the
// list of processes nor in what the program says.
TEST(Postgres, APasswordInTheUriIsShownNowhere) {
    const Scratch scratch;
    const TestRecord record(Engine::kPostgres, scratch);
    const std::string uri = record.name() + "&password=hunter2";
    Candidate first(scratch, "orlov", uri);
    ASSERT_TRUE(first.shows(16, 27, "Желаем успеха!")) << first.errors();
    const std::string listed = testing_support::read_file("/proc/" + std::to_string(first.pty().pid()) + "/cmdline");
    EXPECT_EQ(listed.find("hunter2"), std::string::npos) << listed;
    EXPECT_NE(listed.find("&password=*******"), std::string::npos) << listed;

    Candidate second(scratch, "orlov", uri);
    ASSERT_TRUE(second.pty().ends_within(kEndsWithinMs));
    EXPECT_EQ(second.errors(), "cstest: кандидат orlov уже проходит тест в другой программе (запись " + record.name() +
                                   "&password=***)\n");

    // Nor where the examiner's commands name the record, when they work and when they
    // refuse.
    const std::vector<std::vector<std::string>> commands = {
        {"allow", "orlov", "--minutes", "5"}, {"log", "nobody"}, {"status"}, {"amend", "1", "--undo"}};
    for (std::vector<std::string> args : commands) {
        SCOPED_TRACE(args.front());
        args.insert(args.end(), {"--record", uri});
        const testing_support::Run run = testing_support::run_program({}, "", "0", testing_support::with_args(args));
        EXPECT_EQ((run.output + run.errors).find("hunter2"), std::string::npos) << run.output << run.errors;
        EXPECT_NE((run.output + run.errors).find("password=***"), std::string::npos) << run.output << run.errors;
    }
}

}  // namespace
