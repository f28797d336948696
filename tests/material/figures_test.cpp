// The item-writing check's figures of a whole test: the key's balance, the scale's
// score, and the candidate who knows nothing and follows the cues, on a small set
// worked by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cues.h"
#include "figures.h"

namespace {

using check::Cue;

check::Question question(std::u32string_view stem, std::array<std::u32string_view, 5> options, char key) {
    check::Question q;
    q.stem.push_back({1, std::u32string(stem)});
    for (std::size_t i = 0; i < options.size(); ++i) q.options[i] = {i + 2, std::u32string(options[i])};
    q.key = static_cast<std::size_t>(key - 'A');
    return q;
}

std::vector<std::size_t> keys_of(const std::string& letters) {
    std::vector<std::size_t> keys;
    for (char letter : letters) keys.push_back(static_cast<std::size_t>(letter - 'A'));
    return keys;
}

std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// ------------------------------------------------------------------ balance

TEST(KeyBalance, CountsEachLetterAgainstAFifthAndFindsRunsOfFour) {
    const std::string even = repeated("ABCDE", 16);
    const auto fair = check::key_balance(keys_of(even));
    EXPECT_EQ(fair.counts, (std::array<int, 5>{16, 16, 16, 16, 16}));
    EXPECT_EQ(fair.fewest, 14);
    EXPECT_EQ(fair.most, 18);
    EXPECT_TRUE(check::balanced(fair));

    // Three B's made A's: A 19, B 13, and "AAAA" from question 1 to 4.
    std::string skewed = even;
    skewed[1] = 'A';
    skewed[2] = 'A';
    skewed[3] = 'A';
    const auto tilted = check::key_balance(keys_of(skewed));
    EXPECT_EQ(tilted.counts[0], 19);
    EXPECT_EQ(tilted.counts[2], 15);
    EXPECT_EQ(tilted.runs, std::vector<std::size_t>{3});
    EXPECT_FALSE(check::balanced(tilted));

    // A run grown to six is one run; on ten questions each letter may be key 0 to 4 times.
    const auto small = check::key_balance(keys_of("ABBBBBBCDE"));
    EXPECT_EQ(small.fewest, 0);
    EXPECT_EQ(small.most, 4);
    EXPECT_EQ(small.runs, std::vector<std::size_t>{4});
    EXPECT_FALSE(check::balanced(small));
    EXPECT_TRUE(check::balanced(check::key_balance(keys_of("ABBBCBDEEE"))));
}

// ------------------------------------------------------------------ score

struct Scored {
    int right;
    int score;
    std::string grade;
};

TEST(Score, OfAllEightyAnswered) {
    const Scored cases[] = {
        {0, 330, "очень плохо"},  // raw -20: C's division truncates toward zero
        {16, 460, "очень плохо"}, // raw 0, a multiple of three
        {23, 520, "плохо"},       // raw 9: the lowest score of its grade
        {33, 590, "посредственно"},
        {63, 830, "отлично"},     // raw 59
        {80, 970, "отлично"},
    };
    for (const auto& c : cases) {
        const auto score = check::score_for(c.right, 80);
        EXPECT_EQ(score.score, c.score) << c.right;
        EXPECT_EQ(score.grade, c.grade) << c.right;
    }
}

// -------------------------------------------------- the cue-following candidate

const std::array<std::u32string_view, 5> kStructures = {U"двоичная куча", U"отсортированный массив", U"хеш-таблица",
                                                        U"связный список", U"стек"};

// By hand: 1 (parts pick the key), 1/2 (a mirror pair with the key), 1/5 (no cue),
// 0 (the numbers' order picks C, over the median D that is the key), 1/5 (a negative
// stem picks nothing): 1.9, rounded to 2 right of 5.
TEST(CueFollower, TakesTheStrongestCueSplitsTiesAndGuessesElsewhere) {
    const std::vector<check::Question> set = {
        question(U"Что напечатает программа?", {U"18 5 257", U"20 3 1", U"18 5 1", U"18 14 1", U"8 15 1"}, 'C'),
        question(U"Какое утверждение верно?",
                 {U"Всякая LR(1)-грамматика является LL(1)-грамматикой",
                  U"Всякая однозначная грамматика является LR(1)",
                  U"Леворекурсивная грамматика бывает LL(1)", U"LALR(1) не даёт новых конфликтов",
                  U"Всякая LL(1)-грамматика является LR(1)-грамматикой"},
                 'E'),
        question(U"Какая структура данных даёт извлечение минимума за O(log n)?", kStructures, 'A'),
        question(U"Сколько сравнений?", {U"11", U"21", U"90", U"33", U"47"}, 'D'),
        question(U"Какая структура не годится для очереди с приоритетом?", kStructures, 'B'),
    };
    std::vector<std::vector<check::Finding>> findings;
    std::vector<std::size_t> keys;
    for (const auto& q : set) {
        findings.push_back(check::find_cues(q));
        keys.push_back(q.key);
    }
    const double expected[] = {1.0, 0.5, 0.2, 0.0, 0.2};
    for (std::size_t q = 0; q < set.size(); ++q)
        EXPECT_DOUBLE_EQ(check::chance_of_key(findings[q], keys[q]), expected[q]) << "question " << q + 1;
    EXPECT_EQ(check::followed(findings[3]), Cue::ascending);
    EXPECT_EQ(check::followed(findings[4]), std::nullopt);

    const auto figures = check::figures(findings, keys);
    EXPECT_DOUBLE_EQ(figures.expected_right, 1.9);
    EXPECT_EQ(figures.at_expected.right, 2);
    EXPECT_EQ(figures.at_expected.score, 450);  // raw 2 - 3 / 4 = 2
    EXPECT_EQ(figures.blind.right, 1);
    EXPECT_EQ(figures.blind.score, 460);  // raw 1 - 4 / 4 = 0

    // Each cue's rate counts where it picks, followed or not: the median that lost in
    // question 4 still picked the key there.
    const auto rate = [&](Cue cue) { return figures.rates[static_cast<std::size_t>(cue)]; };
    EXPECT_EQ(rate(Cue::ascending).questions, 1);
    EXPECT_EQ(rate(Cue::ascending).key_among, 0);
    EXPECT_EQ(rate(Cue::median).key_alone, 1);
    EXPECT_EQ(rate(Cue::mirror).key_among, 1);
    EXPECT_EQ(rate(Cue::mirror).key_alone, 0);
    EXPECT_DOUBLE_EQ(rate(Cue::mirror).expected, 0.5);
    EXPECT_TRUE(check::balanced(check::key_balance(keys)));
}

}  // namespace
