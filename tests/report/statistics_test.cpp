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
            expect_near(question.letters[letter].share, expected[q].shares[letter], std::string("share of ") + char('A' + letter));
        EXPECT_EQ(question.right, expected[q].right);
        EXPECT_EQ(question.flag, expected[q].flag);
    }
}

// Over all six, unanswered scoring 0: p = 4/6, 3/6, 2/6; Σ p·q = 2/9 + 1/4 + 2/9 = 25/36.
// Totals 3 2 2 1 1 0: mean 1.5, variance 19/6 - 2.25 = 11/12.
// KR-20 = 3/2 · (1 - (25/36) / (11/12)) = 3/2 · (1 - 25/33) = 4/11 = 0.364.
// Feldt's interval, F with 5 and 10 degrees of freedom, from the printed tables:
// F(0.975) = 4.2361 and F(0.025) = 1 / F(0.975; 10, 5) = 1 / 6.6192 = 0.15107, so
// 1 - 7/11 · 4.2361 = -1.6957 and 1 - 7/11 · 0.15107 = 0.9039.
// No wrong count reaches 4, so the raw scores are the numbers right: SEM =
// sqrt(11/12 · 7/11) = sqrt(7/12) for both, and 20/3 of that in scaled points.
// Left out: Q1 gives totals 2 1 1 1 0 0 (variance 17/36, Σ p·q 17/36): 2 · (1 - 1) = 0;
// Q2 gives 2 1 2 0 1 0 (variance 2/3, Σ p·q 4/9): 2 · (1 - 2/3) = 2/3, above 4/11;
// Q3 gives 2 2 1 1 1 0 (variance 17/36, Σ p·q 17/36): 0. Only Q2 lowers KR-20.
TEST(HandTable, ReliabilityAndMeasurementError) {
    const report::TestFigures t = figures(hand_table()).test;
    EXPECT_EQ(t.questions, 3);
    expect_near(t.kr20, 4.0 / 11, "KR-20");
    ASSERT_TRUE(t.kr20_low && t.kr20_high);
    EXPECT_NEAR(*t.kr20_low, 1 - 7.0 / 11 * 4.2361, 1e-4);
    EXPECT_NEAR(*t.kr20_high, 1 - 7.0 / 11 * 0.15107, 1e-4);
    expect_near(t.sem_right, std::sqrt(7.0 / 12), "SEM of the number right");
    expect_near(t.sem_raw, std::sqrt(7.0 / 12), "SEM of the raw score");
    expect_near(t.sem_scaled, std::sqrt(7.0 / 12) * 20 / 3, "SEM in scaled points");
    ASSERT_EQ(t.kr20_without.size(), 3u);
    expect_near(t.kr20_without[0], 0, "KR-20 without Q1");
    expect_near(t.kr20_without[1], 2.0 / 3, "KR-20 without Q2");
    expect_near(t.kr20_without[2], 0, "KR-20 without Q3");
    EXPECT_EQ(t.lowering, std::vector<int>{2});
}

// Number right 3 2 2 1 1 0: mean 1.5, deviations ±1.5, ±0.5, ±0.5, so m2 = 11/12, m3 = 0
// and m4 = (2 · 5.0625 + 4 · 0.0625) / 6 = 83/48: skewness 0, kurtosis
// (83/48) / (121/144) - 3 = 249/121 - 3. The scores 900 720 700 560 540 460: mean
// 3880/6, m2 = 189200/9; deviations 253.3, 73.3, 53.3, -86.7, -106.7, -186.7 (thirds:
// 760, 220, 160, -260, -320, -560), m3 = Σd³/6.
TEST(HandTable, Moments) {
    const report::TestFigures t = figures(hand_table()).test;
    for (const report::Moments* m : {&t.right, &t.raw}) {
        expect_near(m->mean, 1.5, "mean");
        expect_near(m->deviation, std::sqrt(11.0 / 12), "deviation");
        expect_near(m->skewness, 0, "skewness");
        expect_near(m->kurtosis, 249.0 / 121 - 3, "kurtosis");
    }
    expect_near(t.scaled.mean, 3880.0 / 6, "mean score");
    expect_near(t.scaled.deviation, std::sqrt(189200.0 / 9), "deviation of the scores");
    double m3 = 0;
    for (const double third : {760.0, 220.0, 160.0, -260.0, -320.0, -560.0}) m3 += std::pow(third / 3, 3) / 6;
    expect_near(t.scaled.skewness, m3 / std::pow(189200.0 / 9, 1.5), "skewness of the scores");
}

// The letters, over those who answered (chose = 1 or 0, rest as above):
// Q1, rest 2 1 1 1 0 0: B (Глеб) 0 0 0 1 0 0, cov 1/6 - 1/6 · 5/6 = 1/36, r =
// (1/36) / sqrt(5/36 · 17/36) = 1/sqrt 85; C (Егор) 0 0 0 0 0 1, cov -5/36, r = -5/sqrt 85.
// The key's r (2/sqrt 34) is the strongest: nothing to check.
// Q2, rest 2 1 2 0 1: C (Вера) 0 0 1 0 0, cov 2/5 - 6/25 = 4/25, r = 4/sqrt 56; D (Дина)
// 0 0 0 0 1, cov -1/25, r = -1/sqrt 56. The key correlates negatively and C positively
// and more strongly: check the key, and consider C.
// Q3, rest 2 2 1 1: D (Борис) 0 1 0 0, cov 1/8, r = 1/sqrt 3; E -1/sqrt 3. The key's r is
// 0 and D's above it: check, and consider D.
// Upper {Аня, Борис}, lower {Дина, Егор}: Q1's A 2/2 and 1/2, C 0 and 1/2.
// Efficiency, each side sorted on its own: Q1 x 0 0 1 1 1 1, y 0 0 1 1 1 2, largest cov
// 5/6 - 20/36 = 5/18, so (1/9) / (5/18) = 2/5; Q2 x 0 0 1 1 1, y 0 1 1 2 2, largest
// 1 - 18/25 = 7/25, so -3/7; Q3 0.
// The fifths by number right, lowest first: {Дина, Егор}, {Глеб}, {Вера}, {Борис}, {Аня}:
// Q1's A 1/2, 0, 1, 1, 1.
TEST(HandTable, LettersAndKeys) {
    const Figures f = figures(hand_table());
    const auto& q1 = f.questions[0];
    expect_near(q1.letters[1].point_biserial, 1 / std::sqrt(85.0), "Q1 B");
    expect_near(q1.letters[2].point_biserial, -5 / std::sqrt(85.0), "Q1 C");
    EXPECT_FALSE(q1.letters[3].point_biserial.has_value()) << "nobody chose D";
    expect_near(q1.letters[0].upper, 1, "Q1 A upper");
    expect_near(q1.letters[0].lower, 0.5, "Q1 A lower");
    expect_near(q1.letters[2].upper, 0, "Q1 C upper");
    expect_near(q1.letters[2].lower, 0.5, "Q1 C lower");
    expect_near(q1.efficiency, 0.4, "Q1 efficiency");
    EXPECT_FALSE(q1.check_key);
    EXPECT_FALSE(q1.suggested_key.has_value());
    const double trace[] = {0.5, 0, 1, 1, 1};
    for (std::size_t g = 0; g < 5; ++g) expect_near(q1.trace[0][g], trace[g], "Q1 A in fifth " + std::to_string(g));

    const auto& q2 = f.questions[1];
    expect_near(q2.letters[2].point_biserial, 4 / std::sqrt(56.0), "Q2 C");
    expect_near(q2.letters[3].point_biserial, -1 / std::sqrt(56.0), "Q2 D");
    expect_near(q2.efficiency, -3.0 / 7, "Q2 efficiency");
    EXPECT_TRUE(q2.check_key);
    EXPECT_EQ(q2.suggested_key, 'C');

    const auto& q3 = f.questions[2];
    expect_near(q3.letters[3].point_biserial, 1 / std::sqrt(3.0), "Q3 D");
    expect_near(q3.letters[4].point_biserial, -1 / std::sqrt(3.0), "Q3 E");
    expect_near(q3.efficiency, 0, "Q3 efficiency");
    EXPECT_TRUE(q3.check_key);
    EXPECT_EQ(q3.suggested_key, 'D');
    for (const auto& q : f.questions) EXPECT_EQ(q.sittings, 6);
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
    expect_near(f.test.kr20, 1, "KR-20");
    ASSERT_TRUE(f.test.sem_scaled.has_value());
    EXPECT_NEAR(*f.test.sem_scaled, 0, 1e-6);
}

// Two questions, the four patterns 11 10 01 00 once each: p = 1/2, Σ p·q = 1/2, totals
// 2 1 1 0 of variance 1/2, so KR-20 = 2 · (1 - 1) = 0 and the SEM is the totals' SD.
TEST(ClosedForm, UnrelatedQuestionsAreNotReliable) {
    const Figures f = figures(table("AA", {"AA", "AB", "BA", "BB"}));
    expect_near(f.test.kr20, 0, "KR-20");
    expect_near(f.test.sem_right, std::sqrt(0.5), "SEM");
}

// A question right exactly for the sittings that do best on the rest, and wrong for the
// others, reaches the largest covariance its marginals allow: an efficiency of 1, even
// where its correlation is well below 1.
TEST(ClosedForm, EfficiencyOfAPerfectlyOrderedQuestion) {
    // Q1 right for the top two by Q2-Q4 (rest 3 and 2), wrong for the rest (1, 1, 0, 0).
    const Figures f = figures(table("AAAA", {"AAAA", "AAAB", "BABB", "BBAB", "BBBB", "BBBB"}));
    expect_near(f.questions[0].efficiency, 1, "efficiency");
    ASSERT_TRUE(f.questions[0].discrimination.has_value());
    EXPECT_LT(*f.questions[0].discrimination, 0.95);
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
    EXPECT_FALSE(f.test.kr20.has_value()) << "totals that do not vary have no KR-20";
    EXPECT_FALSE(f.test.sem_raw.has_value());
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
    expect_near(q.letters[0].share, 1, "share of A");
    expect_near(q.letters[1].share, 0, "share of B");
    EXPECT_EQ(q.flag, "лёгкий");
    EXPECT_FALSE(f.test.kr20.has_value());
    EXPECT_FALSE(f.test.sem_raw.has_value());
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
    EXPECT_FALSE(f.test.kr20.has_value());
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
    EXPECT_FALSE(f.test.kr20.has_value());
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
    for (const auto& letter : q.letters) EXPECT_FALSE(letter.share.has_value());
    expect_near(q.upper_lower, 0, "upper-lower: not answered counts as not right");
    EXPECT_EQ(q.flag, "");
    expect_near(f.test.kr20, 3.0 / 2 * (1 - 0.5), "KR-20");
}

TEST(Edge, EqualScores) {
    auto t = table("AB", {"AB", "A-", "BB", "AA", "--", "AB"});
    for (auto& s : t.sittings) s.score = 700;
    const Figures f = figures(t);
    expect_near(f.mean, 700, "mean");
    expect_near(f.median, 700, "median");
    for (const report::Bin& bin : f.histogram) EXPECT_EQ(bin.count, bin.low == 700 ? 6 : 0) << "bin " << bin.low;
    ASSERT_TRUE(f.test.kr20.has_value());
    expect_near(f.test.scaled.deviation, 0, "deviation of equal scores");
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
    EXPECT_FALSE(f.test.kr20.has_value());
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
