#include "answer_order.h"

#include <numeric>
#include <random>

namespace test {
namespace {

// SplitMix64: a small generator whose output is fixed by its arithmetic alone, so that
// a program of another version or build draws the same orders on resuming.
std::uint64_t split_mix(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

}  // namespace

AnswerOrder material_order() {
    AnswerOrder order;
    std::iota(order.begin(), order.end(), 0);
    return order;
}

// Fisher and Yates, each step's choice taken from the generator; the remainder's bias
// over five answers is far below what anyone could see.
AnswerOrder drawn_order(std::uint64_t seed, int n) {
    std::uint64_t state = seed ^ (static_cast<std::uint64_t>(n) * 0xD1B54A32D192ED03ULL);
    AnswerOrder order = material_order();
    for (std::size_t i = order.size() - 1; i > 0; --i) std::swap(order[i], order[split_mix(state) % (i + 1)]);
    return order;
}

// '1' for a question whose answers keep their order (numbers, pictures), '0' for one
// whose answers an attempt may show in an order of its own; byte 0 is unused.
const char kept_order[format::kQuestions + 1] =
#include "kept_order.inc"
    ;

AnswerOrder order_of(const std::optional<std::uint64_t>& seed, int n) {
    if (!seed || kept_order[n] == '1') return material_order();
    return drawn_order(*seed, n);
}

std::uint64_t new_order_seed() {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

}  // namespace test
