// The whole test as the item-writing check sees it: how the right letters are spread,
// and what a candidate who knows nothing gets by following the cues. Pure.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "cues.h"

namespace check {

// Each letter is the key a fifth of the time, give or take this many questions, and
// never more than this many questions running.
inline constexpr int kKeyCountSlack = 2;
inline constexpr std::size_t kLongestKeyRun = 3;

struct Balance {
    std::array<int, kOptions> counts{};  // questions keyed A, B, ...
    int fewest = 0, most = 0;            // the counts allowed
    std::vector<std::size_t> runs;       // each question (from 0) where a run grows too long
};

Balance key_balance(const std::vector<std::size_t>& keys);
bool balanced(const Balance& balance);

// The cue a test-wise candidate follows in a question: the strongest that picks.
std::optional<Cue> followed(const std::vector<Finding>& findings);

// The candidate's chance of the key in one question: the share of the followed cue's
// picks that is the key (ties split evenly), or a blind guess where no cue picks.
double chance_of_key(const std::vector<Finding>& findings, std::size_t key);

// The scale's score and grade for `right` answers when all `questions` are answered:
// raw = right - wrong / 4, then 20 points for every three raw points.
struct Score {
    int right = 0;
    int score = 0;
    std::string_view grade;  // UTF-8
};
Score score_for(int right, int questions);

// How often the key is what a cue picks, over the questions where it picks.
struct CueRate {
    int questions = 0;      // where the cue picks an option
    int key_alone = 0;      // where the key is its only pick
    int key_among = 0;      // where the key is one of its picks
    double expected = 0;    // the key's share of the picks, summed: ties split evenly
};

struct Figures {
    double expected_right = 0;  // of the candidate who follows the cues
    Score at_expected;          // at that count rounded to the nearest whole answer, halves up
    Score blind;                // of one who guesses every question
    std::array<CueRate, kCues.size()> rates{};  // by Cue
};

// `findings` and `keys` question by question.
Figures figures(const std::vector<std::vector<Finding>>& findings, const std::vector<std::size_t>& keys);

}  // namespace check
