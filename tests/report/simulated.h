// Simulated sittings for the copying screen's tests and the report's benchmark:
// candidates of spread ability answering questions of spread difficulty, each wrong
// letter of a question drawn with that question's own attraction, every candidate
// working alone.
#pragma once

#include <cstdint>
#include <string>

#include "statistics.h"

namespace report_test {

struct Simulation {
    int candidates = 40;
    int questions = 80;
    std::uint32_t seed = 1;
    // The right letters, one a question; drawn at random where empty.
    std::string key{};
};

// The sittings, named "c1", "c2", ..., with scores from the test's own scale.
report::AnswerTable simulate(const Simulation& simulation);

}  // namespace report_test
