#include "statistics.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numeric>

namespace report {
namespace {

constexpr double kHardBelow = 0.2, kEasyAbove = 0.9, kWeakBelow = 0.15;
constexpr int kAnswersToJudgeLetters = 20;
constexpr int kGroupPercent = 27;  // of the sittings in each of the upper and lower groups

// Each sitting's letters, question by question: 0 where it has none.
using Choices = std::vector<char>;

Choices choices_of(const Sitting& sitting, std::size_t questions) {
    Choices choices(questions, 0);
    for (const auto& [number, letter] : sitting.letters)
        if (number >= 1 && static_cast<std::size_t>(number) <= questions && letter >= 'A' && letter < 'A' + kLetters)
            choices[static_cast<std::size_t>(number) - 1] = letter;
    return choices;
}

int number_right(const Choices& choices, const std::string& key) {
    int right = 0;
    for (std::size_t q = 0; q < key.size(); ++q) right += choices[q] == key[q];
    return right;
}

int number_answered(const Choices& choices) {
    return static_cast<int>(std::count_if(choices.begin(), choices.end(), [](char c) { return c != 0; }));
}

std::string utc_date(std::int64_t seconds) {
    using namespace std::chrono;
    const year_month_day day{floor<days>(sys_seconds{std::chrono::seconds{seconds}})};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                  static_cast<unsigned>(day.day()));
    return text;
}

double mean_of(const std::vector<double>& values) {
    return std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

// The variance over the values themselves (dividing by their number, not one less), as
// KR-20 takes it: the questions' p·q are of the same kind.
double variance_of(const std::vector<double>& values) {
    const double mean = mean_of(values);
    double sum = 0;
    for (const double v : values) sum += (v - mean) * (v - mean);
    return sum / static_cast<double>(values.size());
}

// Pearson's correlation; none where either side does not vary. Values that are all the
// same whole number have exactly that mean, so "does not vary" is an exact zero.
std::optional<double> correlation(const std::vector<double>& x, const std::vector<double>& y) {
    if (x.size() < 2) return std::nullopt;
    const double mean_x = mean_of(x), mean_y = mean_of(y);
    double xy = 0, xx = 0, yy = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        xy += (x[i] - mean_x) * (y[i] - mean_y);
        xx += (x[i] - mean_x) * (x[i] - mean_x);
        yy += (y[i] - mean_y) * (y[i] - mean_y);
    }
    if (xx == 0 || yy == 0) return std::nullopt;
    return xy / std::sqrt(xx * yy);
}

std::optional<double> median_of(std::vector<double> values) {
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

// What the questions' figures are worked out from: every sitting's letters and number
// right, and the sittings in their order by number right.
struct Sheet {
    const std::string& key;
    std::vector<Choices> choices;
    std::vector<double> totals;
    std::vector<std::size_t> upper, lower;
};

// The sittings ranked by number right, most first, ties in the table's order; the
// upper group is the first round(27 % of them), at least one, the lower the last as many.
void group(Sheet& sheet) {
    std::vector<std::size_t> ranked(sheet.totals.size());
    std::iota(ranked.begin(), ranked.end(), 0);
    std::stable_sort(ranked.begin(), ranked.end(),
                     [&](std::size_t a, std::size_t b) { return sheet.totals[a] > sheet.totals[b]; });
    if (ranked.empty()) return;
    const std::size_t size = std::max<std::size_t>(1, (ranked.size() * kGroupPercent + 50) / 100);
    sheet.upper.assign(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(size));
    sheet.lower.assign(ranked.end() - static_cast<std::ptrdiff_t>(size), ranked.end());
}

double share_right(const Sheet& sheet, const std::vector<std::size_t>& group, std::size_t q) {
    const auto right = std::count_if(group.begin(), group.end(),
                                     [&](std::size_t s) { return sheet.choices[s][q] == sheet.key[q]; });
    return static_cast<double>(right) / static_cast<double>(group.size());
}

std::string flag_of(const QuestionFigures& question, const std::array<int, kLetters>& picked) {
    if (!question.facility) return "";
    if (*question.facility < kHardBelow) return "трудный";
    if (*question.facility > kEasyAbove) return "лёгкий";
    if (question.discrimination && *question.discrimination < kWeakBelow) return "слабый";
    if (question.answered < kAnswersToJudgeLetters) return "";
    for (int letter = 0; letter < kLetters; ++letter)
        if (picked[static_cast<std::size_t>(letter)] == 0 && 'A' + letter != question.right) return "дистрактор";
    return "";
}

QuestionFigures question_figures(const Sheet& sheet, std::size_t q) {
    QuestionFigures question;
    question.number = static_cast<int>(q) + 1;
    question.right = sheet.key[q];
    std::array<int, kLetters> picked{};
    std::vector<double> item, rest;  // over those who answered
    for (std::size_t s = 0; s < sheet.choices.size(); ++s) {
        const char letter = sheet.choices[s][q];
        if (letter == 0) continue;
        ++picked[static_cast<std::size_t>(letter - 'A')];
        item.push_back(letter == question.right);
        rest.push_back(sheet.totals[s] - item.back());
    }
    question.answered = static_cast<int>(item.size());
    if (!item.empty()) {
        question.facility = mean_of(item);
        for (std::size_t letter = 0; letter < kLetters; ++letter)
            question.shares[letter] = static_cast<double>(picked[letter]) / question.answered;
    }
    question.discrimination = correlation(item, rest);
    if (!sheet.upper.empty()) question.upper_lower = share_right(sheet, sheet.upper, q) - share_right(sheet, sheet.lower, q);
    question.flag = flag_of(question, picked);
    return question;
}

// KR-20 = k / (k - 1) · (1 - Σ p·q / σ²), p the share right among all sittings.
std::optional<double> kr20(const Sheet& sheet) {
    const double k = static_cast<double>(sheet.key.size());
    if (sheet.totals.empty() || k < 2) return std::nullopt;
    const double spread = variance_of(sheet.totals);
    if (spread == 0) return std::nullopt;
    std::vector<std::size_t> everyone(sheet.totals.size());
    std::iota(everyone.begin(), everyone.end(), 0);
    double items = 0;
    for (std::size_t q = 0; q < sheet.key.size(); ++q) {
        const double p = share_right(sheet, everyone, q);
        items += p * (1 - p);
    }
    return k / (k - 1) * (1 - items / spread);
}

CandidateLine candidate_line(const Sitting& sitting, const Choices& choices, int right) {
    return {sitting.candidate, utc_date(sitting.started), (sitting.ended - sitting.started) / 60, right,
            number_answered(choices) - right, sitting.score, sitting.grade};
}

}  // namespace

Figures figures(const AnswerTable& table) {
    Figures out;
    Sheet sheet{table.key, {}, {}, {}, {}};
    std::vector<int> scores;
    for (const Sitting& sitting : table.sittings) {
        sheet.choices.push_back(choices_of(sitting, table.key.size()));
        const int right = number_right(sheet.choices.back(), table.key);
        sheet.totals.push_back(right);
        out.candidates.push_back(candidate_line(sitting, sheet.choices.back(), right));
        scores.push_back(sitting.score);
    }
    group(sheet);
    const std::vector<double> scaled(scores.begin(), scores.end());
    out.count = static_cast<int>(scores.size());
    out.too_few = out.count < kFewestSittings;
    if (!scaled.empty()) out.mean = mean_of(scaled);
    out.median = median_of(scaled);
    out.histogram = histogram_of(scores);
    for (std::size_t q = 0; q < table.key.size(); ++q) out.questions.push_back(question_figures(sheet, q));
    out.reliability = kr20(sheet);
    // Rounding can carry KR-20 of perfectly parallel questions a hair past 1.
    if (out.reliability) out.measurement_error = std::sqrt(variance_of(scaled) * std::max(0.0, 1 - *out.reliability));
    return out;
}

}  // namespace report
