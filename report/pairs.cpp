#include "pairs.h"

#include <boost/math/distributions/binomial.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <map>
#include <string>

namespace report {
namespace {

// The answers of a sitting as bit sets over the questions, 64 a word: a set per letter
// of the questions answered with it, and a set per letter of those where it was wrong.
constexpr std::size_t kWords = 2;  // room for 128 questions
using Bits = std::array<std::uint64_t, kWords>;

struct Answers {
    std::array<Bits, kLetters> chose{};
    std::array<Bits, kLetters> wrong{};
    int wrong_count = 0;
};

void set_bit(Bits& bits, std::size_t q) { bits[q / 64] |= std::uint64_t{1} << (q % 64); }

std::vector<Answers> answers_of(const AnswerTable& table) {
    std::vector<Answers> out;
    for (const Sitting& sitting : table.sittings) {
        Answers answers;
        for (const auto& [number, letter] : sitting.letters) {
            if (number < 1 || static_cast<std::size_t>(number) > std::min(table.key.size(), 64 * kWords)) continue;
            if (letter < 'A' || letter >= 'A' + kLetters) continue;
            const auto q = static_cast<std::size_t>(number - 1);
            const auto l = static_cast<std::size_t>(letter - 'A');
            set_bit(answers.chose[l], q);
            const auto credited = table.amended.find(number);
            if (credited != table.amended.end() && credited->second.credited_to_all) continue;
            if (scores(table, number, letter)) continue;
            set_bit(answers.wrong[l], q);
            ++answers.wrong_count;
        }
        out.push_back(answers);
    }
    return out;
}

// The source's wrong answers that each copier gave too, at `counts`: letters exclude
// each other, so a match is the union over the letters of both answering the same
// wrong letter.
#if defined(__x86_64__) && !defined(__clang__)
// The screen counts bits for every ordered pair: with the processor's own instruction
// where it has one, chosen when the program loads.
__attribute__((target_clones("popcnt", "default")))
#endif
void count_matches(const Answers& source, const std::vector<Answers>& copiers, std::vector<int>& counts) {
    counts.resize(copiers.size());
    for (std::size_t c = 0; c < copiers.size(); ++c) {
        int count = 0;
        for (std::size_t w = 0; w < kWords; ++w) {
            std::uint64_t same = 0;
            for (std::size_t l = 0; l < kLetters; ++l) same |= source.wrong[l][w] & copiers[c].chose[l][w];
            count += std::popcount(same);
        }
        counts[c] = count;
    }
}

// In double precision: the tail need not be finer than the threshold it is held to,
// and long double's powers cost most of the screen's time.
using Binomial = boost::math::binomial_distribution<
    double, boost::math::policies::policy<boost::math::policies::promote_double<false>>>;

double k_index(int w, double p, int m) {
    if (m <= 0) return 1;
    if (p <= 0) return 0;
    if (p >= 1) return 1;
    return boost::math::cdf(boost::math::complement(Binomial(w, p), m - 1));
}

// The sittings of each number wrong, and each number's comparison band: the numbers
// wrong, around it, that hold kComparisonGroup others of it at least.
struct Bands {
    std::vector<std::vector<std::size_t>> by_wrong;
    std::vector<std::pair<int, int>> band;  // lowest and highest number wrong, inclusive
};

Bands bands_of(const std::vector<Answers>& answers, int questions) {
    Bands bands;
    bands.by_wrong.resize(static_cast<std::size_t>(questions) + 1);
    for (std::size_t s = 0; s < answers.size(); ++s)
        bands.by_wrong[static_cast<std::size_t>(answers[s].wrong_count)].push_back(s);
    for (int w = 0; w <= questions; ++w) {
        int low = w, high = w;
        auto held = [&] {
            std::size_t n = 0;
            for (int v = low; v <= high; ++v) n += bands.by_wrong[static_cast<std::size_t>(v)].size();
            return n;
        };
        while (held() < static_cast<std::size_t>(kComparisonGroup) + 1 && (low > 0 || high < questions)) {
            low = std::max(0, low - 1);
            high = std::min(questions, high + 1);
        }
        bands.band.emplace_back(low, high);
    }
    return bands;
}

// A source's matches with the copiers of one number wrong: their sum and count over
// copiers of other candidates, and the one with the most.
struct Tally {
    long sum = 0;
    long count = 0;
    int most = -1;
};

// What the first pass keeps of a source and a number wrong: the least K of its copiers.
struct Least {
    double k = 1;
    std::size_t source = 0;
    int wrong = 0;
    double p = 0;
};

std::vector<SharedAnswer> shared_answers(const AnswerTable& table, const Sitting& source, const Sitting& copier) {
    std::vector<SharedAnswer> shared;
    for (const auto& [number, letter] : source.letters) {
        const auto theirs = copier.letters.find(number);
        if (theirs == copier.letters.end() || theirs->second != letter) continue;
        if (number < 1 || static_cast<std::size_t>(number) > table.key.size() || letter < 'A' || letter >= 'A' + kLetters)
            continue;
        const auto credited = table.amended.find(number);
        if ((credited != table.amended.end() && credited->second.credited_to_all) || scores(table, number, letter)) continue;
        shared.push_back({number, letter});
    }
    return shared;
}

Seat seat_of(const Sitting& sitting) { return {sitting.candidate, sitting.machine, sitting.address}; }

class Screen {
public:
    explicit Screen(const AnswerTable& table)
        : table_(table), answers_(answers_of(table)),
          bands_(bands_of(answers_, static_cast<int>(std::min(table.key.size(), 64 * kWords)))) {
        std::map<std::string, std::size_t> numbers;
        for (const Sitting& sitting : table.sittings)
            candidate_.push_back(numbers.try_emplace(sitting.candidate, numbers.size()).first->second);
        sittings_of_candidate_.assign(numbers.size(), 0);
        for (const std::size_t number : candidate_) ++sittings_of_candidate_[number];
    }

    PairScreen run() {
        PairScreen out;
        out.screened = count_pairs();
        if (out.screened == 0) return out;
        out.threshold = kCopyingFalseAlarm / static_cast<double>(out.screened);
        std::vector<Least> least;
        for (std::size_t s = 0; s < answers_.size(); ++s) first_pass(s, least);
        // Only the groups whose least K is among the smallest can hold a pair shown.
        const double cut = cut_off(least, out.threshold);
        std::vector<Pair> shown;
        for (const Least& group : least)
            if (group.k <= cut) collect(group, cut, shown);
        std::sort(shown.begin(), shown.end(), [](const Pair& a, const Pair& b) { return a.k_index < b.k_index; });
        for (Pair& pair : shown) {
            pair.flagged = pair.k_index < out.threshold;
            if (pair.flagged) {
                out.flagged.push_back(std::move(pair));
            } else if (out.unusual.size() < static_cast<std::size_t>(kUnusualPairs)) {
                out.unusual.push_back(std::move(pair));
            }
        }
        return out;
    }

private:
    // A candidate's retake is never screened against their own attempt.
    bool same_candidate(std::size_t a, std::size_t b) const { return candidate_[a] == candidate_[b]; }

    std::size_t count_pairs() const {
        const std::size_t n = answers_.size();
        std::size_t own = 0;
        for (const std::size_t sittings : sittings_of_candidate_) own += sittings * (sittings - 1);
        return n * (n - 1) - own;
    }

    // The share of the source's wrong answers matched by the copiers of a band.
    double match_share(const std::vector<Tally>& tallies, int wrong, int source_wrong) const {
        const auto [low, high] = bands_.band[static_cast<std::size_t>(wrong)];
        long sum = 0, count = 0;
        for (int v = low; v <= high; ++v) {
            sum += tallies[static_cast<std::size_t>(v)].sum;
            count += tallies[static_cast<std::size_t>(v)].count;
        }
        return count == 0 ? 0 : static_cast<double>(sum) / (static_cast<double>(count) * source_wrong);
    }

    // A source against every copier: each copier group's matches, and the least K in
    // it. A group whose most matches are no more than expected has nothing unusual.
    void first_pass(std::size_t s, std::vector<Least>& least) {
        const Answers& source = answers_[s];
        if (source.wrong_count == 0) return;
        count_matches(source, answers_, counts_);
        std::vector<Tally> tallies(bands_.by_wrong.size());
        for (std::size_t c = 0; c < answers_.size(); ++c) {
            if (c == s || same_candidate(c, s)) continue;
            Tally& tally = tallies[static_cast<std::size_t>(answers_[c].wrong_count)];
            tally.sum += counts_[c];
            ++tally.count;
            tally.most = std::max(tally.most, counts_[c]);
        }
        for (std::size_t v = 0; v < tallies.size(); ++v) {
            if (tallies[v].count == 0) continue;
            const double p = match_share(tallies, static_cast<int>(v), source.wrong_count);
            if (tallies[v].most <= source.wrong_count * p) continue;
            least.push_back({k_index(source.wrong_count, p, tallies[v].most), s, static_cast<int>(v), p});
        }
    }

    // The largest K a pair shown can have: every flagged pair, and kUnusualPairs more.
    static double cut_off(std::vector<Least> least, double threshold) {
        const auto flagged = std::count_if(least.begin(), least.end(), [&](const Least& l) { return l.k < threshold; });
        const auto wanted = static_cast<std::size_t>(flagged) + static_cast<std::size_t>(kUnusualPairs);
        if (least.size() <= wanted) return 1;
        std::nth_element(least.begin(), least.begin() + static_cast<std::ptrdiff_t>(wanted - 1), least.end(),
                         [](const Least& a, const Least& b) { return a.k < b.k; });
        return least[wanted - 1].k;
    }

    void collect(const Least& group, double cut, std::vector<Pair>& shown) {
        const Answers& source = answers_[group.source];
        count_matches(source, answers_, counts_);
        for (const std::size_t c : bands_.by_wrong[static_cast<std::size_t>(group.wrong)]) {
            if (c == group.source || same_candidate(c, group.source)) continue;
            const int m = counts_[c];
            if (m <= source.wrong_count * group.p) continue;
            const double k = k_index(source.wrong_count, group.p, m);
            if (k > cut) continue;
            const Sitting& from = table_.sittings[group.source];
            const Sitting& to = table_.sittings[c];
            shown.push_back({group.source, c, seat_of(from), seat_of(to), source.wrong_count, m, group.p, k, false,
                             shared_answers(table_, from, to)});
        }
    }

    const AnswerTable& table_;
    std::vector<Answers> answers_;
    Bands bands_;
    std::vector<std::size_t> candidate_;              // each sitting's candidate, as a number
    std::vector<std::size_t> sittings_of_candidate_;  // by that number
    std::vector<int> counts_;                         // one source's matches with each sitting
};

}  // namespace

PairScreen screen_pairs(const AnswerTable& table) { return Screen(table).run(); }

}  // namespace report
