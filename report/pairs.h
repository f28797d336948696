// The copying screen: for every ordered pair of sittings of different candidates, a
// source and a suspected copier, how many of the source's wrong answers the copier
// gave too, letter for letter, against what the copier's peers give. Holland's K index
// (1996), from the answers alone: for a source s and a copier c, w is the number of
// questions s got wrong and m the number of those where c chose the same wrong letter;
// p is the mean share of s's wrong answers that the others with as many wrong answers
// as c (the copier included, widened by one wrong answer either side at a time until
// kComparisonGroup others are in it) match; and K = P(Binomial(w, p) >= m). A small K
// is unusual agreement. A flag is a reason to look, never proof.
//
// Pure, like the rest of the figures.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "statistics.h"

namespace report {

struct SharedAnswer {
    int question = 0;  // from 1
    char letter = 0;
};

// Who sat a sitting, and where.
struct Seat {
    std::string candidate, machine, address;
};

struct Pair {
    std::size_t source = 0, copier = 0;  // sittings, by their place in the table
    Seat source_seat, copier_seat;
    int source_wrong = 0;                // w
    int matches = 0;                     // m
    double match_share = 0;              // p
    double k_index = 1;                  // P(Binomial(w, p) >= m)
    bool flagged = false;
    std::vector<SharedAnswer> shared;  // the wrong answers they share, in question order
};

struct PairScreen {
    std::size_t screened = 0;  // ordered pairs of sittings of different candidates
    double threshold = 0;      // a pair is flagged where K is below it
    std::vector<Pair> flagged;  // least K first
    std::vector<Pair> unusual;  // the least K of the others, at most kUnusualPairs
};

// Questions credited to all have no wrong answers; amended ones have only the letters
// that do not score.
PairScreen screen_pairs(const AnswerTable& table);

}  // namespace report
