// Answers in an order drawn for the attempt (--shuffle): each text question's answers
// on the rows the attempt's number draws for it, the letter kept as the material has
// it, the same order after a resume, the numbers' questions in their own order, and
// the proof sheet in a candidate's order.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "answer_order.h"
#include "headless.h"
#include "postgres_database.h"
#include "program.h"
#include "record.h"

namespace {

using testing_support::Extra;
using testing_support::Frame;
using testing_support::run_program;
using testing_support::whole_test;

constexpr int kOutOfKeys = console::headless::kOutOfKeys;

// The fixture's answers read "Ответ C 1": the panel's rows as the material letters of
// the answers they show.
std::string panel_letters(const Frame& frame) {
    std::string letters;
    for (int row = 21; row <= 25; ++row) {
        const std::string text = frame.text(row, 4, 12);
        const std::size_t at = text.find("Ответ ");
        letters += at == std::string::npos ? '?' : text[at + std::string("Ответ ").size()];
    }
    return letters;
}

// The frame waiting on question n's first key.
const Frame& showing(const testing_support::Run& run, int n) {
    const std::string number = (n < 10 ? " " : "") + std::to_string(n);
    for (const Frame& frame : run.frames)
        if (frame.kind == 'k' && frame.text(4, 77, 78) == number) return frame;
    ADD_FAILURE() << "question " << n << " was never shown";
    return run.frames.front();
}

std::string as_letters(const test::AnswerOrder& order) {
    std::string letters;
    for (const int answer : order) letters += static_cast<char>('A' + answer);
    return letters;
}

// The number the record keeps for the candidate's attempt's orders, on either engine.
std::optional<std::uint64_t> kept_order_seed(const std::string& database) {
    std::vector<record::AttemptRow> attempts;
    std::string error;
    EXPECT_TRUE(record::read_attempts(database, attempts, error)) << error;
    return attempts.empty() ? std::nullopt : attempts.front().answer_order;
}

// The letter the record keeps for question n, and whether it is right.
std::string kept_letter(const std::string& database, int n) {
    std::vector<record::AnswerRow> answers;
    std::string error;
    EXPECT_TRUE(record::read_answers(database, answers, error)) << error;
    for (const record::AnswerRow& row : answers)
        if (row.answer.question == n) return std::string(1, row.answer.letter) + " " + (row.answer.right ? "1" : "0");
    return {};
}

Extra sitting(const std::string& database, std::vector<std::string> more = {}) {
    Extra extra;
    extra.args = {"--record", database, "--candidate", "ivanov"};
    extra.args.insert(extra.args.end(), more.begin(), more.end());
    return extra;
}

// Question 1 is answered by the panel's second row, question 2 is left on screen (the
// program ends there, its attempt open); the next start resumes on question 2 and
// goes on to 3, whose answers are numbers in the shipped test.
class KeptOrder : public ::testing::TestWithParam<bool> {};

TEST_P(KeptOrder, IsTheAttemptsOwnAndKeptOnResuming) {
    const testing_support::TempFolder folder;
    const std::unique_ptr<testing_support::TestDatabase> server =
        GetParam() ? std::make_unique<testing_support::TestDatabase>() : nullptr;
    const std::string database = server ? server->uri() : folder.file("lab.db");
    const testing_support::Run first = run_program(whole_test(), "Enter Down Enter", "0", sitting(database, {"--shuffle"}));
    ASSERT_EQ(first.status, kOutOfKeys) << first.errors;
    const std::optional<std::uint64_t> seed = kept_order_seed(database);
    ASSERT_TRUE(seed.has_value()) << "the attempt keeps the number its orders are drawn from";

    const std::string question_1 = panel_letters(showing(first, 1));
    EXPECT_EQ(question_1, as_letters(test::order_of(seed, 1)));
    // The second row's answer is what is kept, and scored as the material's letter.
    const char chosen = question_1[1];
    EXPECT_EQ(kept_letter(database, 1),
              std::string(1, chosen) + " " + (chosen == testing_support::right_letter(1) ? "1" : "0"));
    const std::string question_2 = panel_letters(showing(first, 2));
    EXPECT_EQ(question_2, as_letters(test::order_of(seed, 2)));

    // Resumed without --shuffle: the attempt's own order all the same.
    const testing_support::Run again = run_program(whole_test(), "Enter", "0", sitting(database));
    ASSERT_EQ(again.status, kOutOfKeys) << again.errors;
    EXPECT_EQ(panel_letters(showing(again, 2)), question_2);
    EXPECT_EQ(panel_letters(showing(again, 3)), "ABCDE") << "numbers keep their order";
}

INSTANTIATE_TEST_SUITE_P(AnswerOrder, KeptOrder, ::testing::Bool(),
                         [](const auto& test) { return test.param ? "postgres" : "sqlite"; });

// Without --shuffle the attempt keeps no number and shows the material's order.
TEST(AnswerOrder, IsTheMaterialsWithoutShuffle) {
    const testing_support::TempFolder folder;
    const std::string database = folder.file("lab.db");
    const testing_support::Run run = run_program(whole_test(), "Enter Enter", "0", sitting(database));
    ASSERT_EQ(run.status, kOutOfKeys) << run.errors;
    EXPECT_FALSE(kept_order_seed(database).has_value());
    EXPECT_EQ(panel_letters(showing(run, 1)), "ABCDE");
    EXPECT_EQ(panel_letters(showing(run, 2)), "ABCDE");
}

// An order is one of the 120, the same for the same attempt and question, and the
// attempts' orders spread over many of them.
TEST(AnswerOrder, IsAPermutationFixedByItsNumber) {
    std::set<std::string> seen;
    for (std::uint64_t seed = 1; seed <= 2000; ++seed) {
        const std::string letters = as_letters(test::drawn_order(seed, 7));
        std::string sorted = letters;
        std::sort(sorted.begin(), sorted.end());
        ASSERT_EQ(sorted, "ABCDE") << letters;
        EXPECT_EQ(as_letters(test::drawn_order(seed, 7)), letters);
        seen.insert(letters);
    }
    EXPECT_EQ(seen.size(), 120u) << "2000 attempts draw every order of five";
    EXPECT_NE(as_letters(test::drawn_order(5, 1)) + as_letters(test::drawn_order(5, 2)) +
                  as_letters(test::drawn_order(5, 4)),
              as_letters(test::drawn_order(6, 1)) + as_letters(test::drawn_order(6, 2)) +
                  as_letters(test::drawn_order(6, 4)))
        << "two attempts' orders differ";
}

// The proof sheet of a candidate's attempt: question 2's screen in the order the
// candidate saw, and the row of its right answer named.
TEST(AnswerOrder, ProofSheetShowsACandidatesOrder) {
    const testing_support::TempFolder folder;
    const std::string database = folder.file("lab.db");
    ASSERT_EQ(run_program(whole_test(), "Enter Enter", "0", sitting(database, {"--shuffle"})).status, kOutOfKeys);
    const std::optional<std::uint64_t> seed = kept_order_seed(database);
    ASSERT_TRUE(seed.has_value());
    const std::string order = as_letters(test::order_of(seed, 2));

    Extra proof;
    proof.args = {"proof", "--record", database, "--candidate", "ivanov", "--text", folder.file("sheet"), "2"};
    const testing_support::Files shipped = testing_support::data_files_in(CSTEST_MATERIAL);
    const testing_support::Run run = run_program(shipped, "", "0", proof);
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::string sheet = testing_support::read_file(folder.file("sheet/02.txt"));
    const char right = testing_support::right_letter(2);
    const char row = static_cast<char>('A' + order.find(right));
    const std::string heading = std::string("правильный ответ ") + right;
    EXPECT_NE(sheet.find(row == right ? heading : heading + ", на экране " + row), std::string::npos) << sheet;

    Extra none = proof;
    none.args[4] = "petrov";
    const testing_support::Run refused = run_program(shipped, "", "0", none);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.errors.find("нет попытки с ответами в своём порядке"), std::string::npos) << refused.errors;
}

}  // namespace
