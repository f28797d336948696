// The test driver on the scripted console: start-up, the question loop, the clock, the score.
#include <gtest/gtest.h>

#include <string>

#include "program.h"

namespace {

using testing_support::cp866;
using testing_support::run_program;
using testing_support::whole_test;

// The built-in key of the shipped material, read from the generated file.
const std::string kKey = [] {
    const char key[81] =
#include "answer_key.inc"
        ;
    return std::string(key + 1, 80);
}();

// Keys that answer question n (1-based) right or wrong: the marker starts on A.
std::string answer(int n, bool right) {
    const int letter = kKey[static_cast<std::size_t>(n - 1)] - 'A';
    const int chosen = right ? letter : (letter + 1) % 5;
    return "Down*" + std::to_string(chosen) + " Enter ";
}

std::string answers(int right, int wrong) {
    std::string keys = "Enter ";  // past the introduction
    for (int n = 1; n <= right + wrong; ++n) keys += answer(n, n <= right);
    return keys;
}

struct ScoreCase {
    int right, wrong;
    int scaled;
    const char* grade;
};

void PrintTo(const ScoreCase& c, std::ostream* os) { *os << c.right << " right, " << c.wrong << " wrong"; }

class Score : public ::testing::TestWithParam<ScoreCase> {};

TEST_P(Score, EndScreenShowsScaledScoreAndGrade) {
    const ScoreCase& c = GetParam();
    // Questions beyond right + wrong are cut off by the clock: the limit has passed
    // when the last answered one is confirmed.
    const int answered = c.right + c.wrong;
    std::string clock = "0";
    for (int n = 1; n < answered; ++n) clock += " 1";
    clock += " 10200";
    const auto run = run_program(whole_test(), answers(c.right, c.wrong) + "Enter", clock);
    ASSERT_EQ(run.last().kind, 'r');
    const std::string first = "Вы набрали " + std::to_string(c.scaled) + " очков из 1000 возможных.";
    EXPECT_EQ(run.last().text(10, 10, 9 + static_cast<int>(cp866(first).size())), first);
    const std::string second = "         Это " + std::string(c.grade) + ". Ok?";
    EXPECT_EQ(run.last().text(11, 1, static_cast<int>(cp866(second).size())), second);
}

INSTANTIATE_TEST_SUITE_P(Mapping, Score,
                         ::testing::Values(ScoreCase{80, 0, 970, "отлично"}, ScoreCase{78, 0, 980, "отлично"},
                                           ScoreCase{0, 80, 330, "очень плохо"}, ScoreCase{1, 3, 450, "очень плохо"},
                                           ScoreCase{1, 4, 460, "очень плохо"}, ScoreCase{9, 0, 520, "плохо"},
                                           ScoreCase{10, 0, 510, "очень плохо"},
                                           ScoreCase{18, 0, 580, "посредственно"},
                                           ScoreCase{24, 0, 620, "неплохо"}, ScoreCase{25, 0, 610, "посредственно"},
                                           ScoreCase{36, 0, 700, "хорошо"}, ScoreCase{37, 0, 690, "неплохо"},
                                           ScoreCase{48, 0, 780, "очень хорошо"}, ScoreCase{49, 0, 770, "хорошо"},
                                           ScoreCase{57, 0, 840, "отлично"}, ScoreCase{58, 0, 830, "отлично"},
                                           ScoreCase{0, 3, 460, "очень плохо"}, ScoreCase{2, 12, 450, "очень плохо"}, ScoreCase{0, 12, 440, "очень плохо"}));

}  // namespace
