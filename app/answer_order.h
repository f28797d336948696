// The order in which an attempt shows a question's five answers, for rooms where
// neighbours can see each other's screens. Drawn from a number kept with the attempt,
// so that a resumed attempt shows every question as it did, and a new attempt differs.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "format.h"

namespace test {

// order[row] is the answer (0 for A) shown on that row of the answer panel.
using AnswerOrder = std::array<int, format::kAnswers>;

// A, B, C, D, E as they stand in the material.
AnswerOrder material_order();

// The order question n shows its answers in, for the attempt whose number is `seed`:
// the same whenever the two are the same.
AnswerOrder drawn_order(std::uint64_t seed, int n);

// A number for a new attempt's orders, drawn from the system's randomness.
std::uint64_t new_order_seed();

// The order question n shows its answers in: the material's, unless the attempt draws
// its own from `seed` and the question's answers may move (not numbers, not a picture).
AnswerOrder order_of(const std::optional<std::uint64_t>& seed, int n);

}  // namespace test
