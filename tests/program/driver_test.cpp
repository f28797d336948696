// The test driver on the scripted console: the question loop, the clock and the
// minutes it shows, the end screen and the score.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program.h"
#include "roles.h"

namespace {

using testing_support::answer;
using testing_support::cp866;
using testing_support::Frame;
using testing_support::Legend;
using testing_support::run_program;
using testing_support::whole_test;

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

// ---- The question loop and the minutes in the time box -----------------------

const Legend kTimeBoxColours = {{'t', role::kTimeLabel.attribute()}, {'r', role::kMinutes.attribute()}};

struct MinutesCase {
    const char* name;
    const char* clock;  // the start, then the reading after question 1
    const char* row1;
    const char* row1_colours;
    const char* row2;
    const char* row2_colours;
};

void PrintTo(const MinutesCase& c, std::ostream* os) { *os << c.name << " (clock " << c.clock << ")"; }

class Minutes : public ::testing::TestWithParam<MinutesCase> {};

TEST_P(Minutes, ShownInTheTimeBoxAfterAnAnswer) {
    const MinutesCase& c = GetParam();
    const auto run = run_program(whole_test(), "Enter Enter Esc", c.clock);
    EXPECT_EQ(run.status, 0);
    ASSERT_GE(run.frames.size(), 3u);
    const Frame& after = run.frames[2];  // question 2, or the end screen past the limit
    EXPECT_EQ(after.text(1, 75, 80), c.row1);
    EXPECT_EQ(after.colours(1, kTimeBoxColours, 75, 80), c.row1_colours);
    EXPECT_EQ(after.text(2, 75, 80), c.row2);
    EXPECT_EQ(after.colours(2, kTimeBoxColours, 75, 80), c.row2_colours);
}

INSTANTIATE_TEST_SUITE_P(
    Clock, Minutes,
    ::testing::Values(
        MinutesCase{"Seconds59", "0 59", "Время ", "tttttt", "  0'  ", "rrrrtt"},
        MinutesCase{"Minutes7Seconds59", "0 479", "Время ", "tttttt", "  7'  ", "rrrrtt"},
        MinutesCase{"Seconds600", "0 600", "Время ", "tttttt", " 10'  ", "rrrrtt"},
        MinutesCase{"SetBack30Seconds", "100 70", "Время ", "tttttt", "  0'  ", "rrrrtt"},
        MinutesCase{"SetBack90Seconds", "100 10", "Время ", "tttttt", " -1'  ", "rrrrtt"},
        // Readings that no longer fit 32 bits.
        MinutesCase{"StartAfter2038", "2200000000 2200000600", "Время ", "tttttt", " 10'  ", "rrrrtt"},
        MinutesCase{"Across32BitLimit", "2147483000 2147483660", "Время ", "tttttt", " 11'  ", "rrrrtt"},
        // Six characters fill row 2; the wrap scrolls the box and "Время" leaves it.
        MinutesCase{"Minutes10000", "0 600000", "10000'", "rrrrrr", "      ", "rrrrrr"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(QuestionLoop, MinutesChangeOnlyAfterEachAnswer) {
    // The clock is read once at the start and once after each answer, whatever keys
    // the questions see; before the first answer row 2 is empty.
    const auto run = run_program(whole_test(), "Enter Down Up Enter PgDn Enter Enter Esc", "0 30 90 660");
    EXPECT_EQ(run.status, 0);
    const std::vector<std::string> expected = {"      ", "      ", "      ", "  0'  ", "  0'  ", "  1'  ", " 11'  "};
    ASSERT_EQ(run.frames.size(), expected.size() + 2);
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(run.frames[i + 1].text(2, 75, 80), expected[i]) << "screen " << i + 1;
    EXPECT_EQ(run.frames[1].colours(2, kTimeBoxColours, 75, 80), "tttttt");
}

TEST(QuestionLoop, LimitReachedDuringAQuestionLetsItBeAnsweredThenEnds) {
    // Question 2 is answered at 10,199 s, so question 3 still comes; it is on screen
    // when the limit passes and is answered at 10,200 s.
    const auto run = run_program(whole_test(), "Enter Enter Enter Enter Enter", "0 100 10199 10200");
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(run.frames.size(), 6u);
    const Frame& third = run.frames[3];
    EXPECT_EQ(third.text(4, 75, 80), "   3  ");
    EXPECT_EQ(third.text(2, 75, 80), "169'  ");
    const Frame& end = run.frames[4];
    EXPECT_EQ(end.text(2, 75, 80), "170'  ");
    EXPECT_EQ(end.text(4, 75, 80), "   3  ") << "question 4 was shown";
    EXPECT_EQ(end.text(10, 10, 19), "Вы набрали");
    EXPECT_EQ(run.frames[5].kind, 'r');
}

bool in_question_window(int x, int y) { return x <= 74 && y <= 20; }

TEST(EndScreen, ClearsOnlyTheQuestionWindowAndWritesTheTwoLines) {
    // Question 1 answered right (the marker moved), then the limit ends the test.
    const auto run = run_program(whole_test(), "Enter " + answer(1, true) + "Enter", "0 10200");
    ASSERT_GE(run.frames.size(), 3u);
    const Frame& end = run.frames[run.frames.size() - 2];
    const Frame& before = run.frames[run.frames.size() - 3];  // question 1 at its Enter
    const std::string first = "Вы набрали 450 очков из 1000 возможных.";
    const std::string second = "         Это очень плохо. Ok?";
    const int first_end = 9 + static_cast<int>(cp866(first).size());
    const int second_end = static_cast<int>(cp866(second).size());
    for (int y = 1; y <= 20; ++y) {
        std::string expected(74, ' ');
        if (y == 10) expected.replace(9, std::string::npos, first + std::string(74 - first_end, ' '));
        if (y == 11) expected = second + std::string(74 - second_end, ' ');
        EXPECT_EQ(end.text(y, 1, 74), expected) << "row " << y;
    }
    for (int y = 1; y <= 25; ++y)
        for (int x = 1; x <= 80; ++x) {
            if (in_question_window(x, y)) {
                const bool text = (y == 10 && x >= 10 && x <= first_end) || (y == 11 && x <= second_end);
                if (text) {
                    EXPECT_EQ(end.attr(x, y), role::kEndScreen.attribute()) << x << ", " << y;
                }
                EXPECT_EQ(end.attr(x, y) & 0xF0, role::kEndScreen.attribute() & 0xF0) << x << ", " << y;
            } else if (!(y == 2 && x >= 75)) {  // the minutes, written after the answer
                EXPECT_EQ(end.cells[y - 1][x - 1], before.cells[y - 1][x - 1]) << x << ", " << y;
            }
        }
}

}  // namespace
