// A screen as readable text, the one form in which frames leave the console for the
// tests, the golden screens and the proof sheet:
//
//   25 rows of the cells' glyphs in UTF-8 (byte 0 shows as a space),
//   25 rows of colour letters, one a cell,
//   one legend line: "legend a=yellow/blue b=black/lightgrey ...", text colour first.
//
// Letters are given to colours in the order they first appear, row by row, so a screen
// of the same layout keeps its letters and a change shows as a small diff.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "screen.h"

namespace console {

std::string snapshot(const Cells& cells);

// The cells a snapshot shows, or nothing if `text` is no snapshot. A cell shown as a
// space comes back as byte 0x20.
std::optional<Cells> parse_snapshot(std::string_view text);

// The name of a colour of the palette ("yellow"), as the legend writes it.
const char* colour_name(int colour);

}  // namespace console
