#include "statistics.h"

#include <boost/math/distributions/fisher_f.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "scale.h"

namespace report {
namespace {

// Each sitting's letters, question by question: 0 where it has none.
using Choices = std::vector<char>;
using Values = std::vector<double>;
using Group = std::vector<std::size_t>;  // sittings, by their place in the table

Choices choices_of(const Sitting& sitting, std::size_t questions) {
    Choices choices(questions, 0);
    for (const auto& [number, letter] : sitting.letters)
        if (number >= 1 && static_cast<std::size_t>(number) <= questions && letter >= 'A' && letter < 'A' + kLetters)
            choices[static_cast<std::size_t>(number) - 1] = letter;
    return choices;
}

std::string utc_date(std::int64_t seconds) {
    using namespace std::chrono;
    const year_month_day day{floor<days>(sys_seconds{std::chrono::seconds{seconds}})};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                  static_cast<unsigned>(day.day()));
    return text;
}

// ---- Plain statistics ----------------------------------------------------------------

double mean_of(const Values& values) {
    return std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

// The k-th central moment over the values themselves, dividing by their number: the
// variance is of the same kind as KR-20's p·q.
double central_moment(const Values& values, int k) {
    const double mean = mean_of(values);
    double sum = 0;
    for (const double v : values) {
        double power = 1;
        for (int i = 0; i < k; ++i) power *= v - mean;
        sum += power;
    }
    return sum / static_cast<double>(values.size());
}

double variance_of(const Values& values) { return central_moment(values, 2); }

double covariance_of(const Values& x, const Values& y) {
    const double mean_x = mean_of(x), mean_y = mean_of(y);
    double sum = 0;
    for (std::size_t i = 0; i < x.size(); ++i) sum += (x[i] - mean_x) * (y[i] - mean_y);
    return sum / static_cast<double>(x.size());
}

// Pearson's correlation; none where either side does not vary. Values that are all the
// same whole number have exactly that mean, so "does not vary" is an exact zero.
std::optional<double> correlation(const Values& x, const Values& y) {
    if (x.size() < 2) return std::nullopt;
    const double xx = variance_of(x), yy = variance_of(y);
    if (xx == 0 || yy == 0) return std::nullopt;
    return covariance_of(x, y) / std::sqrt(xx * yy);
}

// The covariance of x and y over the largest the same two sets of values allow: the
// covariance of the two, each sorted on its own.
std::optional<double> efficiency_of(const Values& x, const Values& y) {
    if (x.size() < 2) return std::nullopt;
    Values sorted_x = x, sorted_y = y;
    std::sort(sorted_x.begin(), sorted_x.end());
    std::sort(sorted_y.begin(), sorted_y.end());
    const double largest = covariance_of(sorted_x, sorted_y);
    if (largest == 0) return std::nullopt;
    return covariance_of(x, y) / largest;
}

Moments moments_of(const Values& values) {
    Moments out;
    if (values.empty()) return out;
    out.mean = mean_of(values);
    const double variance = variance_of(values);
    out.deviation = std::sqrt(variance);
    if (variance == 0) return out;
    out.skewness = central_moment(values, 3) / std::pow(variance, 1.5);
    out.kurtosis = central_moment(values, 4) / (variance * variance) - 3;
    return out;
}

std::optional<double> median_of(Values values) {
    if (values.empty()) return std::nullopt;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The bin holding `score`: its low end, a multiple of kBinWidth at or below it.
int bin_of(int score) { return score - ((score % kBinWidth) + kBinWidth) % kBinWidth; }

std::vector<Bin> histogram_of(const std::vector<int>& scores) {
    int lowest = kLowestBin, highest = kHighestBin;
    for (const int score : scores) {
        lowest = std::min(lowest, bin_of(score));
        highest = std::max(highest, bin_of(score));
    }
    std::vector<Bin> bins;
    for (int low = lowest; low <= highest; low += kBinWidth) bins.push_back({low, 0});
    for (const int score : scores) ++bins[static_cast<std::size_t>((bin_of(score) - lowest) / kBinWidth)].count;
    return bins;
}

// ---- The sheet the figures are worked out from ---------------------------------------

// Every sitting's letters and scores, the questions that are in the figures, and the
// sittings in their groups by number right.
struct Sheet {
    std::vector<std::string> scoring;  // the letters that score, question by question
    std::vector<bool> credited;
    std::vector<std::size_t> in_figures;  // the questions not credited to all
    std::vector<Choices> choices;
    std::vector<std::vector<std::uint8_t>> items;  // 1 where a sitting's answer scores
    Values facility;  // the share right of every question among all sittings
    Values totals;    // number right over the questions in the figures
    Group upper, lower;
    std::array<Group, kTraceGroups> fifths;  // the lowest first

    const AnswerTable* table = nullptr;
    bool scores(std::size_t q, char letter) const { return report::scores(*table, static_cast<int>(q) + 1, letter); }
    double item(std::size_t s, std::size_t q) const { return items[s][q]; }
};

// Every sitting's item scores and totals, and each question's share right.
void score_items(Sheet& sheet) {
    const std::size_t questions = sheet.scoring.size();
    sheet.facility.assign(questions, 0);
    for (const Choices& choices : sheet.choices) {
        std::vector<std::uint8_t> items(questions, 0);
        for (std::size_t q = 0; q < questions; ++q) items[q] = sheet.scores(q, choices[q]) ? 1 : 0;
        double total = 0;
        for (const std::size_t q : sheet.in_figures) total += items[q];
        for (std::size_t q = 0; q < questions; ++q) sheet.facility[q] += items[q];
        sheet.items.push_back(std::move(items));
        sheet.totals.push_back(total);
    }
    for (double& p : sheet.facility) p /= static_cast<double>(std::max<std::size_t>(1, sheet.choices.size()));
}

void read_scoring(const AnswerTable& table, Sheet& sheet) {
    sheet.table = &table;
    for (std::size_t q = 0; q < table.key.size(); ++q) {
        const auto amended = table.amended.find(static_cast<int>(q) + 1);
        const bool is_amended = amended != table.amended.end();
        sheet.scoring.push_back(is_amended ? amended->second.right : std::string(1, table.key[q]));
        sheet.credited.push_back(is_amended && amended->second.credited_to_all);
        if (!sheet.credited.back()) sheet.in_figures.push_back(q);
    }
}

// The sittings ranked by number right, most first, ties in the table's order; the
// upper group is the first round(27 % of them), at least one, the lower the last as
// many. The fifths split the same ranking, lowest first, as evenly as whole sittings go.
void group(Sheet& sheet) {
    Group ranked(sheet.totals.size());
    std::iota(ranked.begin(), ranked.end(), 0);
    std::stable_sort(ranked.begin(), ranked.end(),
                     [&](std::size_t a, std::size_t b) { return sheet.totals[a] > sheet.totals[b]; });
    if (ranked.empty()) return;
    const std::size_t size = std::max<std::size_t>(1, (ranked.size() * kGroupPercent + 50) / 100);
    sheet.upper.assign(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(size));
    sheet.lower.assign(ranked.end() - static_cast<std::ptrdiff_t>(size), ranked.end());
    const std::size_t n = ranked.size();
    for (std::size_t place = 0; place < n; ++place) {
        const std::size_t from_bottom = n - 1 - place;
        sheet.fifths[from_bottom * kTraceGroups / n].push_back(ranked[place]);
    }
}

// The share of `group` that chose `letter` for question q (none chose counts as not).
double share_choosing(const Sheet& sheet, const Group& group, std::size_t q, char letter) {
    const auto chose = std::count_if(group.begin(), group.end(), [&](std::size_t s) { return sheet.choices[s][q] == letter; });
    return static_cast<double>(chose) / static_cast<double>(group.size());
}

double share_right(const Sheet& sheet, const Group& group, std::size_t q) {
    const auto right = std::count_if(group.begin(), group.end(), [&](std::size_t s) { return sheet.item(s, q) == 1; });
    return static_cast<double>(right) / static_cast<double>(group.size());
}

// ---- A question ------------------------------------------------------------------

std::string flag_of(const QuestionFigures& question) {
    if (!question.facility) return "";
    if (*question.facility < kHardBelow) return "трудный";
    if (*question.facility > kEasyAbove) return "лёгкий";
    if (question.discrimination && *question.discrimination < kWeakBelow) return "слабый";
    for (const LetterFigures& letter : question.letters)
        if (letter.not_working) return "дистрактор";
    return "";
}

// The key may be wrong where it correlates negatively with the rest of the test, or a
// wrong letter correlates positively and more strongly than it; the strongest such
// letter is the key to consider.
void judge_key(QuestionFigures& question) {
    const double key = question.discrimination.value_or(0);
    question.check_key = question.discrimination && key < 0;
    double strongest = key;
    for (int letter = 0; letter < kLetters; ++letter) {
        const auto& r = question.letters[static_cast<std::size_t>(letter)].point_biserial;
        if (question.scores.find(static_cast<char>('A' + letter)) != std::string::npos || !r) continue;
        if (*r > 0 && *r > strongest) {
            strongest = *r;
            question.suggested_key = static_cast<char>('A' + letter);
            question.check_key = true;
        }
    }
}

// Each letter's share in each fifth, among those of the fifth who answered.
void trace_lines(const Sheet& sheet, std::size_t q, QuestionFigures& question) {
    for (std::size_t g = 0; g < kTraceGroups; ++g) {
        std::array<int, kLetters> picked{};
        int answered = 0;
        for (const std::size_t s : sheet.fifths[g]) {
            const char letter = sheet.choices[s][q];
            if (letter == 0) continue;
            ++picked[static_cast<std::size_t>(letter - 'A')];
            ++answered;
        }
        if (answered == 0) continue;
        for (std::size_t letter = 0; letter < kLetters; ++letter)
            question.trace[letter][g] = static_cast<double>(picked[letter]) / answered;
    }
}

void letter_figures(const Sheet& sheet, std::size_t q, const Group& answered, const Values& rest,
                    QuestionFigures& question) {
    for (std::size_t l = 0; l < kLetters; ++l) {
        const char letter = static_cast<char>('A' + l);
        LetterFigures& figures = question.letters[l];
        Values chose;
        for (const std::size_t s : answered) chose.push_back(sheet.choices[s][q] == letter ? 1 : 0);
        if (!chose.empty()) figures.share = mean_of(chose);
        figures.point_biserial = correlation(chose, rest);
        if (!sheet.upper.empty()) {
            figures.upper = share_choosing(sheet, sheet.upper, q, letter);
            figures.lower = share_choosing(sheet, sheet.lower, q, letter);
        }
        figures.not_working = figures.share && question.scores.find(letter) == std::string::npos &&
                              question.answered >= kAnswersToJudgeLetters && *figures.share < kWorkingDistractorShare;
    }
}

QuestionFigures question_figures(const Sheet& sheet, std::size_t q, char key_letter) {
    QuestionFigures question;
    question.number = static_cast<int>(q) + 1;
    question.right = key_letter;
    question.scores = sheet.scoring[q];
    question.credited_to_all = sheet.credited[q];
    question.sittings = static_cast<int>(sheet.choices.size());
    if (question.credited_to_all) return question;
    Group answered;
    Values item, rest;  // over those who answered
    for (std::size_t s = 0; s < sheet.choices.size(); ++s) {
        if (sheet.choices[s][q] == 0) continue;
        answered.push_back(s);
        item.push_back(sheet.item(s, q));
        rest.push_back(sheet.totals[s] - item.back());
    }
    question.answered = static_cast<int>(answered.size());
    if (!item.empty()) question.facility = mean_of(item);
    question.discrimination = correlation(item, rest);
    question.efficiency = efficiency_of(item, rest);
    if (!sheet.upper.empty()) question.upper_lower = share_right(sheet, sheet.upper, q) - share_right(sheet, sheet.lower, q);
    letter_figures(sheet, q, answered, rest, question);
    trace_lines(sheet, q, question);
    question.flag = flag_of(question);
    judge_key(question);
    return question;
}

// ---- The test --------------------------------------------------------------------

// KR-20 = k / (k - 1) · (1 - Σ p·q / σ²) of k questions, p a question's share right
// among all sittings and σ² the variance of the totals over those questions.
std::optional<double> kr20(double k, double sum_pq, double spread) {
    // The totals' variance is of whole numbers over whole sittings: what is left of it
    // after the formula for one question left out may be a rounding away from zero.
    if (k < 2 || spread <= 1e-12) return std::nullopt;
    return k / (k - 1) * (1 - sum_pq / spread);
}

double sum_pq(const Sheet& sheet) {
    double sum = 0;
    for (const std::size_t q : sheet.in_figures) sum += sheet.facility[q] * (1 - sheet.facility[q]);
    return sum;
}

// Feldt: (1 - KR-20 in the population) / (1 - KR-20 found) follows F with N - 1 and
// (N - 1)(k - 1) degrees of freedom.
void reliability_interval(TestFigures& test, std::size_t sittings) {
    if (!test.kr20 || sittings < 2 || test.questions < 2) return;
    const double n = static_cast<double>(sittings) - 1;
    const boost::math::fisher_f f(n, n * (test.questions - 1));
    const double tail = (1 - kReliabilityConfidence) / 2;
    test.kr20_low = 1 - (1 - *test.kr20) * boost::math::quantile(f, 1 - tail);
    test.kr20_high = 1 - (1 - *test.kr20) * boost::math::quantile(f, tail);
}

std::optional<double> measurement_error(const std::optional<double>& deviation, const std::optional<double>& kr) {
    if (!deviation || !kr) return std::nullopt;
    // Rounding can carry KR-20 of perfectly parallel questions a hair past 1.
    return *deviation * std::sqrt(std::max(0.0, 1 - *kr));
}

// KR-20 with each question left out in turn: the totals less the question's score
// have the variance var(T) + var(X) - 2 cov(T, X).
void reliability_without(const Sheet& sheet, TestFigures& test, std::size_t questions) {
    test.kr20_without.assign(questions, std::nullopt);
    if (sheet.totals.empty()) return;
    const double spread = variance_of(sheet.totals), all_pq = sum_pq(sheet);
    const double k = static_cast<double>(sheet.in_figures.size());
    for (const std::size_t q : sheet.in_figures) {
        Values item(sheet.totals.size());
        for (std::size_t s = 0; s < item.size(); ++s) item[s] = sheet.item(s, q);
        const double p = sheet.facility[q];
        const double rest_spread = spread + p * (1 - p) - 2 * covariance_of(sheet.totals, item);
        test.kr20_without[q] = kr20(k - 1, all_pq - p * (1 - p), rest_spread);
        if (test.kr20 && test.kr20_without[q] && *test.kr20_without[q] > *test.kr20)
            test.lowering.push_back(static_cast<int>(q) + 1);
    }
}

TestFigures test_figures(const Sheet& sheet, const std::vector<CandidateLine>& lines, std::size_t questions) {
    TestFigures test;
    test.questions = static_cast<int>(sheet.in_figures.size());
    Values right, raw, scaled;
    for (const CandidateLine& line : lines) {
        right.push_back(line.right);
        raw.push_back(scale::raw_score(line.right, line.wrong));
        scaled.push_back(line.score);
    }
    test.right = moments_of(right);
    test.raw = moments_of(raw);
    test.scaled = moments_of(scaled);
    if (!sheet.totals.empty())
        test.kr20 = kr20(static_cast<double>(sheet.in_figures.size()), sum_pq(sheet), variance_of(sheet.totals));
    reliability_interval(test, lines.size());
    test.sem_right = measurement_error(test.right.deviation, test.kr20);
    test.sem_raw = measurement_error(test.raw.deviation, test.kr20);
    if (test.sem_raw) test.sem_scaled = *test.sem_raw * kScaledPerRaw;
    reliability_without(sheet, test, questions);
    return test;
}

// ---- The candidates --------------------------------------------------------------

}  // namespace

CandidateLine candidate_line(const AnswerTable& table, const Sitting& sitting) {
    const Choices choices = choices_of(sitting, table.key.size());
    int right = 0, answered = 0, right_by_key = 0;
    for (std::size_t q = 0; q < choices.size(); ++q) {
        if (choices[q] == 0) continue;
        ++answered;
        right += scores(table, static_cast<int>(q) + 1, choices[q]);
        right_by_key += choices[q] == table.key[q];
    }
    CandidateLine line;
    line.name = sitting.candidate;
    line.date = utc_date(sitting.started);
    line.minutes = (sitting.ended - sitting.started) / 60;
    line.right = right;
    line.wrong = answered - right;
    line.score = sitting.score;
    line.grade = sitting.grade;
    if (right != right_by_key) {
        line.rescored = true;
        line.seen_score = sitting.score;
        line.seen_grade = sitting.grade;
        line.score = scale::scaled_score(scale::raw_score(line.right, line.wrong));
        line.grade = scale::grade_word(scale::grade_of(line.score));
    }
    return line;
}

bool scores(const AnswerTable& table, int n, char letter) {
    if (n < 1 || static_cast<std::size_t>(n) > table.key.size() || letter < 'A' || letter >= 'A' + kLetters) return false;
    const auto amended = table.amended.find(n);
    if (amended == table.amended.end()) return table.key[static_cast<std::size_t>(n) - 1] == letter;
    return amended->second.credited_to_all || amended->second.right.find(letter) != std::string::npos;
}

Figures figures(const AnswerTable& table) {
    Figures out;
    Sheet sheet;
    read_scoring(table, sheet);
    for (std::size_t q = 0; q < sheet.credited.size(); ++q)
        if (sheet.credited[q]) out.credited.push_back(static_cast<int>(q) + 1);
    for (const Sitting& sitting : table.sittings) sheet.choices.push_back(choices_of(sitting, table.key.size()));
    std::vector<int> scores;
    score_items(sheet);
    for (const Sitting& sitting : table.sittings) {
        const CandidateLine& line = out.candidates.emplace_back(candidate_line(table, sitting));
        scores.push_back(line.score);
        if (static_cast<std::size_t>(line.right + line.wrong) < table.key.size()) ++out.cut_short;
    }
    group(sheet);
    const Values scaled(scores.begin(), scores.end());
    out.count = static_cast<int>(scores.size());
    out.every_sitting = table.every_sitting;
    out.later_sittings = table.later_sittings;
    out.too_few = out.count < kFewestSittings;
    out.unstable = out.count < kStableSittings;
    if (!scaled.empty()) out.mean = mean_of(scaled);
    out.median = median_of(scaled);
    out.histogram = histogram_of(scores);
    for (std::size_t q = 0; q < table.key.size(); ++q) out.questions.push_back(question_figures(sheet, q, table.key[q]));
    out.test = test_figures(sheet, out.candidates, table.key.size());
    return out;
}

}  // namespace report
