// The copying screen: the K index of a small table worked out by hand, the pairs it
// leaves out, a planted copier among simulated candidates, and how often candidates
// who work alone are flagged.
#include "pairs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "fixture.h"
#include "simulated.h"

namespace {

using report::PairScreen;
using report::screen_pairs;
using report_test::table;

const report::Pair* find_pair(const PairScreen& screen, std::size_t source, std::size_t copier) {
    for (const std::vector<report::Pair>* list : {&screen.flagged, &screen.unusual})
        for (const report::Pair& pair : *list)
            if (pair.source == source && pair.copier == copier) return &pair;
    return nullptr;
}

// Key AAAA. The source S is wrong on all four (w = 4), the copier C matches three of
// them (BBB-). Too few sittings for a group of their own: the copier's group is everyone
// but the source, C and three others, matching 3, 0, 1 and 0 of S's four wrong answers:
// p = 4 / (4 · 4) = 1/4. K = P(Bin(4, 1/4) >= 3) = 4 · (1/4)³ · (3/4) + (1/4)⁴ =
// 3/64 + 1/256 = 13/256. The other way round, C is wrong on three (BBB), all matched
// by S; S's group is everyone but C, matching 3, 0, 1 and 0 of them: p = 4 / (4 · 3) =
// 1/3 and K = (1/3)³ = 1/27, the least of all. Twenty ordered pairs: flagged under
// 0.05 / 20; neither is.
TEST(Pairs, HandWorkedIndex) {
    auto t = table("AAAA", {"BBBB", "BBBA", "CCCC", "BCCC", "CCCA"});
    const char* names[] = {"S", "C", "O1", "O2", "O3"};
    for (std::size_t i = 0; i < t.sittings.size(); ++i) t.sittings[i].candidate = names[i];
    const PairScreen screen = screen_pairs(t);
    EXPECT_EQ(screen.screened, 20u);
    EXPECT_DOUBLE_EQ(screen.threshold, 0.05 / 20);
    EXPECT_TRUE(screen.flagged.empty());
    const report::Pair* pair = find_pair(screen, 0, 1);
    ASSERT_NE(pair, nullptr) << "the most unusual pair is among those shown";
    EXPECT_EQ(pair->source_wrong, 4);
    EXPECT_EQ(pair->matches, 3);
    EXPECT_DOUBLE_EQ(pair->match_share, 0.25);
    EXPECT_NEAR(pair->k_index, 13.0 / 256, 1e-12);
    const report::Pair& least = screen.unusual.front();
    EXPECT_EQ(least.source, 1u) << "least K first";
    EXPECT_EQ(least.copier, 0u);
    EXPECT_DOUBLE_EQ(least.match_share, 1.0 / 3);
    EXPECT_NEAR(least.k_index, 1.0 / 27, 1e-12);
    ASSERT_EQ(pair->shared.size(), 3u);
    EXPECT_EQ(pair->shared[0].question, 1);
    EXPECT_EQ(pair->shared[0].letter, 'B');
    EXPECT_EQ(pair->source_seat.candidate, "S");
    EXPECT_EQ(pair->copier_seat.candidate, "C");
}

// A candidate's two sittings are never a pair; a question credited to all has no wrong
// answers to share; amended letters that score are no wrong answers either.
TEST(Pairs, WhatIsNotScreened) {
    auto t = table("AAAA", {"BBBB", "BBBB", "BBBB", "CCCC"});
    t.sittings[0].candidate = t.sittings[1].candidate = "same";
    t.sittings[2].candidate = "other";
    t.sittings[3].candidate = "third";
    t.amended[1] = {"", true};
    t.amended[2] = {"AB", false};
    const PairScreen screen = screen_pairs(t);
    EXPECT_EQ(screen.screened, 4u * 3 - 2);
    EXPECT_EQ(find_pair(screen, 0, 1), nullptr);
    EXPECT_EQ(find_pair(screen, 1, 0), nullptr);
    const report::Pair* pair = find_pair(screen, 0, 2);
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->source_wrong, 2) << "questions 3 and 4 only";
    EXPECT_EQ(pair->matches, 2);
}

// Among 40 simulated candidates, one copies 25 of a weak candidate's wrong answers,
// letter for letter: the pair is flagged, that way round, with the copied answers
// among those they share.
TEST(Pairs, FlagsAPlantedCopier) {
    report::AnswerTable t = report_test::simulate({40, 80, 7});
    std::size_t source = 0;
    for (std::size_t s = 0; s < t.sittings.size(); ++s)
        if (t.sittings[s].score < t.sittings[source].score) source = s;
    std::vector<int> wrong;
    for (const auto& [number, letter] : t.sittings[source].letters)
        if (letter != t.key[static_cast<std::size_t>(number - 1)]) wrong.push_back(number);
    ASSERT_GE(wrong.size(), 25u) << "the weakest candidate has enough wrong answers to copy";
    std::shuffle(wrong.begin(), wrong.end(), std::mt19937(11));
    const std::size_t copier = source == 0 ? 1 : 0;
    for (std::size_t i = 0; i < 25; ++i) t.sittings[copier].letters[wrong[i]] = t.sittings[source].letters[wrong[i]];

    const PairScreen screen = screen_pairs(t);
    const report::Pair* pair = find_pair(screen, source, copier);
    ASSERT_NE(pair, nullptr);
    EXPECT_TRUE(pair->flagged) << "K " << pair->k_index << " against " << screen.threshold;
    EXPECT_GE(pair->matches, 25);
    EXPECT_EQ(pair->shared.size(), static_cast<std::size_t>(pair->matches));
    for (const report::Pair& flagged : screen.flagged)
        EXPECT_TRUE((flagged.source == source && flagged.copier == copier) ||
                    (flagged.source == copier && flagged.copier == source))
            << flagged.source_seat.candidate << " and " << flagged.copier_seat.candidate << " are flagged too";
}

// Candidates who work alone: over 20 classes of 40, each sitting flags any pair with a
// probability of at most 0.05, so that 20 of them flag pairs in one class at the most
// (a class with flags has 0.05 · 20 = 1 expected, and four or more such classes have a
// chance under 2 %).
TEST(Pairs, CandidatesWhoWorkAloneAreSeldomFlagged) {
    int classes_with_flags = 0;
    for (std::uint32_t seed = 100; seed < 120; ++seed) {
        const PairScreen screen = screen_pairs(report_test::simulate({40, 80, seed}));
        EXPECT_EQ(screen.screened, 40u * 39);
        classes_with_flags += !screen.flagged.empty();
    }
    EXPECT_LE(classes_with_flags, 3);
}

}  // namespace
