// The figures: the small table of fixture.h against values worked out by hand, closed
// forms that hold whatever the data, and the edges (all right, all wrong, one
// candidate, a question nobody answered, equal scores, no sittings at all).
#include "statistics.h"

#include <gtest/gtest.h>

#include <cmath>

#include "fixture.h"

namespace {

using report::figures;
using report::Figures;
using report::QuestionFigures;
using report_test::hand_table;
using report_test::sitting;
using report_test::table;

constexpr double kClose = 1e-9;

void expect_near(std::optional<double> actual, double expected, const std::string& what) {
    ASSERT_TRUE(actual.has_value()) << what << " is undefined, expected " << expected;
    EXPECT_NEAR(*actual, expected, kClose) << what;
}

// ---- The hand-worked table ---------------------------------------------------------

TEST(HandTable, CandidatesLines) {
    const Figures f = figures(hand_table());
    ASSERT_EQ(f.candidates.size(), 6u);
    struct Expected {
        const char* name;
        std::int64_t minutes;
        int right, wrong, score;
        const char* grade;
    };
    const Expected expected[] = {{"Аня", 170, 3, 0, 900, "отлично"},
                                 {"Борис", 1, 2, 1, 720, "хорошо"},
                                 {"Вера", 60, 2, 1, 700, "хорошо"},
                                 {"Глеб", 60, 1, 1, 560, "удовлетворительно"},
                                 {"Дина", 60, 1, 2, 540, "удовлетворительно"},
                                 {"Егор", 60, 0, 1, 460, "неудовлетворительно"}};
    for (std::size_t i = 0; i < f.candidates.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(f.candidates[i].name, expected[i].name);
        EXPECT_EQ(f.candidates[i].date, "2025-12-21");
        EXPECT_EQ(f.candidates[i].minutes, expected[i].minutes);
        EXPECT_EQ(f.candidates[i].right, expected[i].right);
        EXPECT_EQ(f.candidates[i].wrong, expected[i].wrong);
        EXPECT_EQ(f.candidates[i].score, expected[i].score);
        EXPECT_EQ(f.candidates[i].grade, expected[i].grade);
    }
}

// Scores 900 720 700 560 540 460: mean 3880 / 6 = 646.67; sorted, the middle two are
// 560 and 700, median 630. Bins: 450-499, 500-549, 550-599 one each, 700-749 two,
// 900-949 one; the histogram spans 300-349 to 950-999.
TEST(HandTable, ScoresAndHistogram) {
    const Figures f = figures(hand_table());
    EXPECT_EQ(f.count, 6);
    EXPECT_FALSE(f.too_few);
    expect_near(f.mean, 3880.0 / 6, "mean");
    expect_near(f.median, 630, "median");
    ASSERT_EQ(f.histogram.size(), 14u);
    EXPECT_EQ(f.histogram.front().low, 300);
    EXPECT_EQ(f.histogram.back().low, 950);
    const std::map<int, int> filled{{450, 1}, {500, 1}, {550, 1}, {700, 2}, {900, 1}};
    for (const report::Bin& bin : f.histogram) {
        const auto it = filled.find(bin.low);
        EXPECT_EQ(bin.count, it == filled.end() ? 0 : it->second) << "bin " << bin.low;
    }
}

// Each question over those who answered it (x = 1 right, y = the number right on the
// other two questions; population moments, r = cov / sqrt(var x · var y)):
//
// Q1, all six answered: x = 1 1 1 0 1 0, y = 2 1 1 1 0 0.
//   facility 4/6. Shares A 4/6, B 1/6, C 1/6.
//   mean x = 2/3, mean y = 5/6; cov = Σxy/6 - 2/3·5/6 = 4/6 - 10/18 = 1/9;
//   var x = 2/3·1/3 = 2/9; var y = 7/6 - 25/36 = 17/36;
//   r = (1/9) / sqrt(2/9 · 17/36) = (1/9) / (sqrt 34 / 18) = 2 / sqrt 34 = 0.343.
// Q2, Егор did not answer: x = 1 1 0 1 0, y = 2 1 2 0 1.
//   facility 3/5. Shares B 3/5, C 1/5, D 1/5.
//   mean x = 3/5, mean y = 6/5; cov = 3/5 - 18/25 = -3/25; var x = 6/25;
//   var y = 10/5 - 36/25 = 14/25; r = (-3/25) / sqrt(84/625) = -3 / sqrt 84 = -0.327.
// Q3, Глеб and Егор did not answer: x = 1 0 1 0, y = 2 2 1 1.
//   facility 2/4. Shares C 2/4, D 1/4, E 1/4. cov = 3/4 - 1/2·3/2 = 0: r = 0.
//
// Upper and lower 27 %: round(0.27 · 6) = 2. By number right, ties in the table's
// order: Аня 3, Борис 2, Вера 2, Глеб 1, Дина 1, Егор 0. Upper {Аня, Борис}, lower
// {Дина, Егор} (Вера and Глеб stay out: breaking the ties the other way would change
// Q3's and Q1's index).
//   Q1: upper 2/2, lower 1/2 (Дина A, Егор C): 0.5.
//   Q2: upper 2/2, lower 0/2 (Дина D, Егор none): 1.
//   Q3: upper 1/2 (Борис D), lower 0/2: 0.5.
//
// Flags: facilities 0.67, 0.6, 0.5 are neither hard nor easy; Q2 (-0.33) and Q3 (0)
// discriminate under 0.15; too few answers (under 20) to judge the letters.
TEST(HandTable, Questions) {
    const Figures f = figures(hand_table());
    ASSERT_EQ(f.questions.size(), 3u);
    struct Expected {
        int answered;
        double facility, discrimination, upper_lower;
        std::array<double, 5> shares;
        char right;
        const char* flag;
    };
    const Expected expected[] = {
        {6, 4.0 / 6, 2 / std::sqrt(34.0), 0.5, {4.0 / 6, 1.0 / 6, 1.0 / 6, 0, 0}, 'A', ""},
        {5, 3.0 / 5, -3 / std::sqrt(84.0), 1, {0, 3.0 / 5, 1.0 / 5, 1.0 / 5, 0}, 'B', "слабый"},
        {4, 2.0 / 4, 0, 0.5, {0, 0, 2.0 / 4, 1.0 / 4, 1.0 / 4}, 'C', "слабый"},
    };
    for (std::size_t q = 0; q < 3; ++q) {
        SCOPED_TRACE("question " + std::to_string(q + 1));
        const QuestionFigures& question = f.questions[q];
        EXPECT_EQ(question.number, static_cast<int>(q) + 1);
        EXPECT_EQ(question.answered, expected[q].answered);
        expect_near(question.facility, expected[q].facility, "facility");
        expect_near(question.discrimination, expected[q].discrimination, "discrimination");
        expect_near(question.upper_lower, expected[q].upper_lower, "upper-lower");
        for (std::size_t letter = 0; letter < 5; ++letter)
            expect_near(question.shares[letter], expected[q].shares[letter], std::string("share of ") + char('A' + letter));
        EXPECT_EQ(question.right, expected[q].right);
        EXPECT_EQ(question.flag, expected[q].flag);
    }
}

// Over all six, unanswered scoring 0: p = 4/6, 3/6, 2/6; Σ p·q = 2/9 + 1/4 + 2/9 = 25/36.
// Totals 3 2 2 1 1 0: mean 1.5, variance 19/6 - 2.25 = 11/12.
// KR-20 = 3/2 · (1 - (25/36) / (11/12)) = 3/2 · (1 - 25/33) = 4/11 = 0.364.
// Scores: Σs² / 6 = 2635200 / 6 = 439200, mean² = 3880² / 36, variance = 189200 / 9
// (SD 144.99); SEM = sqrt(189200/9 · (1 - 4/11)) = sqrt(189200/9 · 7/11) = 115.66.
TEST(HandTable, ReliabilityAndMeasurementError) {
    const Figures f = figures(hand_table());
    expect_near(f.reliability, 4.0 / 11, "KR-20");
    expect_near(f.measurement_error, std::sqrt(189200.0 / 9 * 7 / 11), "SEM");
}

// ---- Closed forms ------------------------------------------------------------------

// A question that exactly the top half gets right (and the rest of the test ranks the
// same way) has an upper-lower index of 1 and a discrimination of 1, however many
// sittings there are and wherever the top half stands in the table.
class TopHalf : public testing::TestWithParam<int> {};

TEST_P(TopHalf, IndexAndDiscriminationAreOne) {
    const int n = GetParam();
    std::vector<std::string> lines;
    for (int i = 0; i < n; ++i) lines.push_back(i >= n / 2 ? "AA" : "BB");  // the top half last
    const Figures f = figures(table("AA", lines));
    expect_near(f.questions[0].upper_lower, 1, "upper-lower");
    expect_near(f.questions[0].discrimination, 1, "discrimination");
    expect_near(f.questions[0].facility, 0.5, "facility");
}

INSTANTIATE_TEST_SUITE_P(Sittings, TopHalf, testing::Values(2, 6, 10, 50));

// k questions that every sitting gets all right or all wrong: Σ p·q = k·p·q and the
// totals' variance is k²·p·q, so KR-20 = k/(k-1) · (1 - 1/k) = 1 and the SEM is 0.
TEST(ClosedForm, ParallelQuestionsAreFullyReliable) {
    auto t = table("ABCD", {"ABCD", "BCDE", "ABCD", "ABCD", "EEEE", "----"});
    for (std::size_t i = 0; i < t.sittings.size(); ++i) t.sittings[i].score = 500 + 60 * static_cast<int>(i);
    const Figures f = figures(t);
    expect_near(f.reliability, 1, "KR-20");
    ASSERT_TRUE(f.measurement_error.has_value());
    EXPECT_NEAR(*f.measurement_error, 0, 1e-6);
}

// Two questions, the four patterns 11 10 01 00 once each: p = 1/2, Σ p·q = 1/2, totals
// 2 1 1 0 of variance 1/2, so KR-20 = 2 · (1 - 1) = 0 and the SEM is the scores' SD.
TEST(ClosedForm, UnrelatedQuestionsAreNotReliable) {
    auto t = table("AA", {"AA", "AB", "BA", "BB"});
    const int scores[] = {700, 600, 600, 500};  // SD sqrt(5000)
    for (std::size_t i = 0; i < 4; ++i) t.sittings[i].score = scores[i];
    const Figures f = figures(t);
    expect_near(f.reliability, 0, "KR-20");
    expect_near(f.measurement_error, std::sqrt(5000.0), "SEM");
}

// With every total the same, a question's rest score is that total less the question's
// own, so the corrected correlation is -1 wherever the question varies; the groups are
// then the first and last sittings in the table's order.
TEST(ClosedForm, EqualTotals) {
    const Figures f = figures(table("AB", {"AC", "AC", "CB", "AC", "CB", "CB"}));
    expect_near(f.questions[0].discrimination, -1, "discrimination of Q1");
    expect_near(f.questions[1].discrimination, -1, "discrimination of Q2");
    expect_near(f.questions[0].upper_lower, 1, "Q1: upper AC AC, lower CB CB");
    expect_near(f.questions[1].upper_lower, -1, "Q2: the other way round");
    EXPECT_FALSE(f.reliability.has_value()) << "totals that do not vary have no KR-20";
    EXPECT_FALSE(f.measurement_error.has_value());
}

// ---- Flags -------------------------------------------------------------------------

// Question 1 of `answers` sittings, the first `right` of them right and the others
// spread over `wrong_letters`; question 2 is right for the same sittings (the rest of
// the test agrees), for the others (it disagrees), or never answered (the rest does not
// vary, and the discrimination is undefined).
enum class Rest { kAgrees, kDisagrees, kBlank };

struct FlagCase {
    const char* what;
    int answers, right;
    const char* wrong_letters;
    Rest rest;
    const char* flag;
};

void PrintTo(const FlagCase& c, std::ostream* out) { *out << c.what; }

class Flags : public testing::TestWithParam<FlagCase> {};

TEST_P(Flags, FirstThatHolds) {
    const FlagCase& c = GetParam();
    const std::string wrong = c.wrong_letters;
    std::vector<std::string> lines;
    for (int i = 0; i < c.answers; ++i) {
        const bool right = i < c.right;
        const bool rest_right = c.rest == Rest::kAgrees ? right : !right;
        const char first = right ? 'A' : wrong[static_cast<std::size_t>(i) % wrong.size()];
        lines.push_back(std::string(1, first) + (c.rest == Rest::kBlank ? '-' : rest_right ? 'A' : 'B'));
    }
    EXPECT_EQ(figures(table("AA", lines)).questions[0].flag, c.flag);
}

INSTANTIATE_TEST_SUITE_P(
    Priority, Flags,
    testing::Values(FlagCase{"hard", 10, 1, "BCDE", Rest::kAgrees, "трудный"},
                    FlagCase{"hard before weak", 10, 1, "BCDE", Rest::kDisagrees, "трудный"},
                    FlagCase{"a facility of 0.2 is not hard", 10, 2, "BCDE", Rest::kDisagrees, "слабый"},
                    FlagCase{"easy before an unused letter", 20, 19, "B", Rest::kAgrees, "лёгкий"},
                    FlagCase{"a facility of 0.9 is not easy", 10, 9, "B", Rest::kDisagrees, "слабый"},
                    FlagCase{"weak before an unused letter", 20, 10, "BCD", Rest::kDisagrees, "слабый"},
                    FlagCase{"an unused letter among 20", 20, 10, "BCD", Rest::kAgrees, "дистрактор"},
                    FlagCase{"an unused letter among 19", 19, 10, "BCD", Rest::kAgrees, ""},
                    FlagCase{"every letter used", 20, 10, "BCDE", Rest::kAgrees, ""},
                    FlagCase{"an undefined discrimination is not weak", 10, 5, "BCDE", Rest::kBlank, ""}),
    [](const testing::TestParamInfo<FlagCase>& param) {
        std::string name = param.param.what;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

// ---- Edges -------------------------------------------------------------------------

TEST(Edge, EveryoneRight) {
    const Figures f = figures(table("AB", {"AB", "AB", "AB", "AB", "AB"}));
    const QuestionFigures& q = f.questions[0];
    expect_near(q.facility, 1, "facility");
    EXPECT_FALSE(q.discrimination.has_value()) << "an item that does not vary has no correlation";
    expect_near(q.upper_lower, 0, "upper-lower");
    expect_near(q.shares[0], 1, "share of A");
    expect_near(q.shares[1], 0, "share of B");
    EXPECT_EQ(q.flag, "лёгкий");
    EXPECT_FALSE(f.reliability.has_value());
    EXPECT_FALSE(f.measurement_error.has_value());
}

TEST(Edge, EveryoneWrong) {
    const Figures f = figures(table("AB", {"BA", "BA", "CA", "BA", "BA"}));
    for (const QuestionFigures& q : f.questions) {
        expect_near(q.facility, 0, "facility");
        EXPECT_FALSE(q.discrimination.has_value());
        expect_near(q.upper_lower, 0, "upper-lower");
        EXPECT_EQ(q.flag, "трудный");
    }
    EXPECT_EQ(f.candidates[0].right, 0);
    EXPECT_EQ(f.candidates[0].wrong, 2);
    EXPECT_FALSE(f.reliability.has_value());
}

// One sitting is both the upper and the lower group, and nothing varies.
TEST(Edge, OneCandidate) {
    auto t = table("ABC", {"AB-"});
    t.sittings[0].score = 640;
    const Figures f = figures(t);
    EXPECT_TRUE(f.too_few);
    ASSERT_EQ(f.candidates.size(), 1u);
    EXPECT_EQ(f.candidates[0].right, 2);
    EXPECT_EQ(f.candidates[0].wrong, 0);
    expect_near(f.mean, 640, "mean");
    expect_near(f.median, 640, "median");
    expect_near(f.questions[0].upper_lower, 0, "upper-lower");
    EXPECT_FALSE(f.questions[0].discrimination.has_value());
    EXPECT_FALSE(f.reliability.has_value());
}

// Question 3 has no answers: its own figures are undefined, yet KR-20 still counts it
// as a question everyone scored 0 on. Questions 1 and 2 are parallel (totals 2 0 2 0 2
// of variance 24/25; p = 3/5 for both, Σ p·q = 12/25), so KR-20 = 3/2 · (1 - 1/2) =
// 0.75, where the two questions alone would give 1.
TEST(Edge, QuestionNobodyAnswered) {
    const Figures f = figures(table("ABC", {"AB-", "BA-", "AB-", "CC-", "AB-"}));
    const QuestionFigures& q = f.questions[2];
    EXPECT_EQ(q.answered, 0);
    EXPECT_FALSE(q.facility.has_value());
    EXPECT_FALSE(q.discrimination.has_value());
    for (const auto& share : q.shares) EXPECT_FALSE(share.has_value());
    expect_near(q.upper_lower, 0, "upper-lower: not answered counts as not right");
    EXPECT_EQ(q.flag, "");
    expect_near(f.reliability, 3.0 / 2 * (1 - 0.5), "KR-20");
}

TEST(Edge, EqualScores) {
    auto t = table("AB", {"AB", "A-", "BB", "AA", "--", "AB"});
    for (auto& s : t.sittings) s.score = 700;
    const Figures f = figures(t);
    expect_near(f.mean, 700, "mean");
    expect_near(f.median, 700, "median");
    for (const report::Bin& bin : f.histogram) EXPECT_EQ(bin.count, bin.low == 700 ? 6 : 0) << "bin " << bin.low;
    ASSERT_TRUE(f.reliability.has_value());
    expect_near(f.measurement_error, 0, "SEM of equal scores");
}

TEST(Edge, NoSittings) {
    const Figures f = figures(table("ABC", {}));
    EXPECT_EQ(f.count, 0);
    EXPECT_TRUE(f.too_few);
    EXPECT_FALSE(f.mean.has_value());
    EXPECT_FALSE(f.median.has_value());
    EXPECT_EQ(f.histogram.size(), 14u);
    ASSERT_EQ(f.questions.size(), 3u);
    EXPECT_EQ(f.questions[0].answered, 0);
    EXPECT_FALSE(f.questions[0].upper_lower.has_value());
    EXPECT_FALSE(f.reliability.has_value());
}

// An odd number of scores has its middle one as the median, whatever their order.
TEST(Edge, MedianOfAnOddNumber) {
    auto t = table("A", {"A", "A", "B", "B", "A"});
    const int scores[] = {700, 500, 900, 600, 820};
    for (std::size_t i = 0; i < 5; ++i) t.sittings[i].score = scores[i];
    expect_near(figures(t).median, 700, "median");
}

// Scores outside 300-999 widen the histogram by whole bins; each bin holds its low end
// to 49 past it.
TEST(Edge, HistogramWidensToEveryScore) {
    auto t = table("A", {"A", "A", "A", "A", "A"});
    const int scores[] = {1000, 349, 350, 0, -1};
    for (std::size_t i = 0; i < 5; ++i) t.sittings[i].score = scores[i];
    const Figures f = figures(t);
    ASSERT_EQ(f.histogram.front().low, -50);
    ASSERT_EQ(f.histogram.back().low, 1000);
    ASSERT_EQ(f.histogram.size(), 22u);
    const std::map<int, int> filled{{-50, 1}, {0, 1}, {300, 1}, {350, 1}, {1000, 1}};
    for (const report::Bin& bin : f.histogram) {
        const auto it = filled.find(bin.low);
        EXPECT_EQ(bin.count, it == filled.end() ? 0 : it->second) << "bin " << bin.low;
    }
}

// Letters outside A-E and numbers outside the key are no answers.
TEST(Edge, AnswersThatAreNoAnswers) {
    auto t = table("AB", {"A-"});
    t.sittings[0].letters[2] = 'F';
    t.sittings[0].letters[0] = 'A';
    t.sittings[0].letters[3] = 'A';
    const Figures f = figures(t);
    EXPECT_EQ(f.candidates[0].right, 1);
    EXPECT_EQ(f.candidates[0].wrong, 0);
    EXPECT_EQ(f.questions[1].answered, 0);
}

}  // namespace
