// The percentiles the benchmarks print of the times they measured.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

// The value at share `p` (0 to 1) of `sorted`, from the bottom; 0 for no values.
inline double percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty()) return 0;
    return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(p * static_cast<double>(sorted.size())))];
}
