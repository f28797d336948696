// The record of attempts with the real program on a pseudo-terminal, as a candidate
// meets it over SSH: a lost link or a killed program and the start that follows, the
// limit passed while away, a second program for the same candidate, a database that
// cannot be used, and a commit that has to wait for another program.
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
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "program.h"
#include "pseudo_terminal.h"
#include "vterm_screen.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kProgram = CSTEST;
const std::string kMaterial = MATERIAL_DIR;

// A folder for the record and what the programs say on standard error.
class Scratch : public testing_support::TempFolder {
public:
    std::string database() const { return file("lab.db"); }
};

// The program on a pseudo-terminal with a terminal emulator showing what it draws.
class Candidate {
public:
    Candidate(const Scratch& scratch, const std::string& name, std::vector<std::string> more = {})
        : errors_(scratch.file(name + ".errors")) {
        std::vector<std::string> args = {"--record", scratch.database(), "--candidate", name};
        args.insert(args.end(), more.begin(), more.end());
        const std::string errors = errors_;
        pty_ = std::make_unique<testing_support::Pty>([args, errors] {
            const int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, STDERR_FILENO);
            testing_support::run_program_in(kProgram, kMaterial, "xterm-256color", args);
        });
    }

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

    std::string errors_;
    std::unique_ptr<testing_support::Pty> pty_;
    testing_support::VtermScreen screen_;
    std::string all_output_;
};

// The lines of `cstest LIST --csv` on the record, without their CR.
std::vector<std::string> csv(const std::string& list, const std::string& database) {
    const std::string command = kProgram + " " + list + " --csv --record " + database;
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

// Moves the open attempt's start `seconds` into the past, as if the candidate had been
// away that long since first starting it.
void started_ago(const std::string& database, int seconds) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
    const std::string sql = "UPDATE attempts SET started = " + std::to_string(std::time(nullptr) - seconds) +
                            " WHERE ended IS NULL";
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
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

// How the program is lost: the terminal hung up, as a dropped SSH link leaves it, or
// the program killed outright.
enum class Loss { kHangUp, kKill };

class LostProgram : public ::testing::TestWithParam<Loss> {};

TEST_P(LostProgram, IsResumedAtTheNextStartWithTheClockOfTheFirst) {
    const Scratch scratch;
    {
        Candidate first(scratch, "ivanov");
        answer_five(first);
        const int status = GetParam() == Loss::kHangUp ? first.pty().hang_up() : first.pty().kill_outright();
        EXPECT_EQ(status, GetParam() == Loss::kHangUp ? 128 + SIGHUP : 128 + SIGKILL);
    }
    started_ago(scratch.database(), 600);
    Candidate again(scratch, "ivanov");
    ASSERT_TRUE(again.shows_question(6)) << "question 6 first, on the exam screen";
    EXPECT_EQ(again.text(2, 75, 78), " 10'") << "ten minutes since the first start";
    EXPECT_EQ(again.text(6, 1, 20).find("Предлагаемый"), std::string::npos) << "no introduction";

    const auto answers = csv("answers", scratch.database());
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

INSTANTIATE_TEST_SUITE_P(Record, LostProgram, ::testing::Values(Loss::kHangUp, Loss::kKill),
                         [](const auto& test) { return test.param == Loss::kHangUp ? "hang_up" : "kill_9"; });

TEST(Record, EscClosesTheAttemptAndTheNextStartIsANewOne) {
    const Scratch scratch;
    {
        Candidate first(scratch, "petrov");
        answer_five(first);
        first.press("\x1b");
        EXPECT_TRUE(first.pty().ends_within(3000));
    }
    Candidate again(scratch, "petrov");
    EXPECT_TRUE(again.shows(16, 27, "Желаем успеха!")) << "a new attempt starts with the introduction";
    const auto results = csv("results", scratch.database());
    ASSERT_EQ(results.size(), 2u) << "the new attempt begins only past the introduction";
    EXPECT_NE(results[1].find(",left,5,3,2,,"), std::string::npos) << results[1];
}

TEST(Record, LimitPassedWhileAwayEndsTheAttemptWithItsScore) {
    const Scratch scratch;
    {
        Candidate first(scratch, "sidorov");
        answer_five(first);
        first.pty().hang_up();
    }
    started_ago(scratch.database(), 10300);
    Candidate again(scratch, "sidorov");
    // Three right and two wrong: raw 3, scaled 480.
    ASSERT_TRUE(again.shows(10, 10, "Вы набрали 480 очков из 1000 возможных."));
    again.press("\r");
    EXPECT_TRUE(again.pty().ends_within(3000));
    const auto results = csv("results", scratch.database());
    ASSERT_EQ(results.size(), 2u);
    EXPECT_NE(results[1].find(",time,5,3,2,480,"), std::string::npos) << results[1];
}

TEST(Record, ASecondProgramForTheSameCandidateIsRefusedAndTouchesNothing) {
    const Scratch scratch;
    Candidate first(scratch, "kuznetsov");
    answer_five(first);
    Candidate second(scratch, "kuznetsov");
    ASSERT_TRUE(second.pty().ends_within(3000)) << "the second program waits";
    EXPECT_EQ(second.pty().status(), 1);
    EXPECT_EQ(second.output(), "") << "the second program wrote to its terminal";
    EXPECT_NE(second.errors().find("уже проходит тест"), std::string::npos) << second.errors();
    // The first goes on: its sixth answer is kept.
    first.answer(6, true);
    ASSERT_TRUE(first.shows_question(7));
    EXPECT_EQ(csv("answers", scratch.database()).size(), 7u);
}

TEST(Record, ADatabaseThatCannotBeUsedLeavesTheTerminalUntouched) {
    const Scratch scratch;
    std::ofstream(scratch.database()) << std::string(4096, 'x');
    Candidate candidate(scratch, "popov");
    ASSERT_TRUE(candidate.pty().ends_within(3000));
    EXPECT_EQ(candidate.pty().status(), 1);
    EXPECT_EQ(candidate.output(), "");
    EXPECT_NE(candidate.errors().find(scratch.database()), std::string::npos) << candidate.errors();
    EXPECT_NE(candidate.errors().find("--no-record"), std::string::npos) << candidate.errors();
}

// Another program holds the database longer than a commit waits: the answer stays
// with the program and goes in with the next commit.
TEST(Record, AnAnswerThatCouldNotBeWrittenGoesInWithTheNext) {
    const Scratch scratch;
    Candidate candidate(scratch, "orlov");
    ASSERT_TRUE(candidate.shows(16, 27, "Желаем успеха!"));
    candidate.press("\r");
    ASSERT_TRUE(candidate.shows_question(1));
    candidate.answer(1, true);
    ASSERT_TRUE(candidate.shows_question(2));

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(scratch.database().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    candidate.answer(2, true);
    EXPECT_TRUE(candidate.shows_question(3, 10s)) << "the test did not go on";
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);

    candidate.answer(3, true);
    ASSERT_TRUE(candidate.shows_question(4));
    const auto answers = csv("answers", scratch.database());
    EXPECT_EQ(answers.size(), 4u) << "answers 1 to 3 written";
}

}  // namespace
