// The program's screens for a key script, from the scripted program run on a set of
// data files, and what a change between two of them costs at the least.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "program.h"
#include "screen.h"

namespace bench {

// The shipped data files, as the build made them.
testing_support::Files shipped_files();

// Data files whose first question is 40 lines of dense text, 68 characters each,
// Cyrillic and Latin words laid out so that each line differs from the next in every
// column: a PgDn through it changes every text cell of the question window. The other
// text questions have 3 lines; the answers and the pictures are full length.
testing_support::Files dense_files();
constexpr int kDenseLines = 40;

// Every screen the program waits on for `keys` (names as in the scripted console's
// key script) on `files`; the first is the one before the first key.
std::vector<testing_support::Frame> scripted_frames(const testing_support::Files& files, const std::string& keys);

using testing_support::screen_of;

// The content floor: the UTF-8 bytes of the glyphs of the cells that changed.
std::size_t content_floor(const testing_support::Frame& before, const testing_support::Frame& after);

}  // namespace bench
