// The question page's screens for the proof sheet, taken from the real page on the
// scripted console.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "screen.h"

namespace test {

// The screens question n shows with its view's first line at each of `tops` (in
// rising order), the data files of `folder` read from their start as a run reads them
// and a PgDn pressed at a time down to each view, its answers in the order an attempt
// with `answer_order` shows them. Each call runs a page of its own on a fresh scripted
// console; none if the data files cannot be opened.
std::vector<console::Cells> question_views(const std::string& folder, int n, const std::vector<int>& tops,
                                           const std::optional<std::uint64_t>& answer_order);

}  // namespace test
