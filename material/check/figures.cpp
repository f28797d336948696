/*
 * Measures what a set of questions gives away to a candidate who knows nothing of the subject.
 * key_balance tallies the key letters and balanced judges that tally. Separately, figures passes
 * each question's findings through chance_of_key, sums the chances into an expected number right,
 * and has score_for grade both that and blind guessing.
 */
#include "figures.h"

#include <cmath>

#include "scale.h"

namespace check {
namespace {

constexpr double kBlindGuess = 1.0 / kOptions;

}  // namespace

Balance key_balance(const std::vector<std::size_t>& keys) {
    Balance balance;
    const int questions = static_cast<int>(keys.size());
    // A fifth of the questions, within the slack: |count - questions / 5| <= slack.
    const int five = static_cast<int>(kOptions);
    // Adding five - 1 rounds the lower bound up, while the upper one rounds down: with a slack of
    // 1, 23 questions allow 4 to 5 per letter.
    balance.fewest = std::max(0, (questions - five * kKeyCountSlack + five - 1) / five);
    balance.most = (questions + five * kKeyCountSlack) / five;
    std::size_t run = 0;
    for (std::size_t q = 0; q < keys.size(); ++q) {
        ++balance.counts[keys[q]];
        run = q > 0 && keys[q] == keys[q - 1] ? run + 1 : 1;
        // Equality, not >, records an overlong run once, at the question where it first passes the
        // limit.
        if (run == kLongestKeyRun + 1) balance.runs.push_back(q);
    }
    return balance;
}

bool balanced(const Balance& balance) {
    for (int count : balance.counts)
        if (count < balance.fewest || count > balance.most) return false;
    return balance.runs.empty();
}

std::optional<Cue> followed(const std::vector<Finding>& findings) {
    std::optional<Cue> strongest;
    // A smaller enum value is a stronger cue, so the order of the findings does not matter.
    for (const Finding& finding : findings)
        if (finding.picks.any() && (!strongest || finding.cue < *strongest)) strongest = finding.cue;
    return strongest;
}

double chance_of_key(const std::vector<Finding>& findings, std::size_t key) {
    const auto cue = followed(findings);
    if (!cue) return kBlindGuess;
    // Takes the first finding of the followed cue, relying on each cue appearing at most once; two
    // picks with the key among them give 0.5.
    for (const Finding& finding : findings)
        if (finding.cue == *cue)
            return finding.picks.test(key) ? 1.0 / static_cast<double>(finding.picks.count()) : 0.0;
    return kBlindGuess;
}

Score score_for(int right, int questions) {
    const int score = scale::scaled_score(scale::raw_score(right, questions - right));
    return {right, score, scale::grade_word(scale::grade_of(score))};
}

// The two vectors run in parallel, so findings needs an entry for each key.
Figures figures(const std::vector<std::vector<Finding>>& findings, const std::vector<std::size_t>& keys) {
    Figures out;
    const int questions = static_cast<int>(keys.size());
    for (std::size_t q = 0; q < keys.size(); ++q) {
        out.expected_right += chance_of_key(findings[q], keys[q]);
        for (const Finding& finding : findings[q]) {
            if (finding.picks.none()) continue;
            // Rates count each picking cue on its own, even where a stronger one decides
            // expected_right.
            CueRate& rate = out.rates[static_cast<std::size_t>(finding.cue)];
            const bool key = finding.picks.test(keys[q]);
            ++rate.questions;
            rate.key_alone += key && finding.picks.count() == 1;
            rate.key_among += key;
            rate.expected += key ? 1.0 / static_cast<double>(finding.picks.count()) : 0.0;
        }
    }
    // Rounds halves up, so 12.5 expected becomes 13 right.
    out.at_expected = score_for(static_cast<int>(std::floor(out.expected_right + 0.5)), questions);
    out.blind = score_for(static_cast<int>(std::floor(questions * kBlindGuess + 0.5)), questions);
    return out;
}

}  // namespace check
