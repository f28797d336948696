// Text that comes from data (a candidate's name, a file's path, a question's line) made
// safe for where it goes: a terminal, a CSV file, an HTML page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace text {

// `text` as it may reach a terminal: UTF-8 kept, every control character (C0, DEL,
// C1), every bidirectional control (which would turn the rest of a line around) and
// every byte that is not UTF-8 shown as '?'.
std::string printable(std::string_view text);

// The columns `text` takes on a terminal: a character each (wide characters aside).
std::size_t columns(std::string_view text);

// A CSV field (RFC 4180): quoted, with its quotes doubled, where it holds a comma, a
// quote or a line end.
std::string csv_field(std::string_view text);

// `text` with the characters that mean something in HTML written as references.
std::string html_escaped(std::string_view text);

// A cell of a table, made as one of two kinds so that no caller can leave out which:
// text that came from outside the program (a name, a reason, a line of the material),
// or what the program wrote itself (a number it computed, a time, a word of its own).
// Outside text is shown with '?' for what a terminal would act on and cut to keep its
// table on a screen; in CSV it is kept whole, after an apostrophe where a spreadsheet
// would take it for a formula. The program's own goes out as it is, so that a negative
// number stays a number.
class Cell {
public:
    static Cell outside(std::string_view text) { return Cell(std::string(text), true); }
    static Cell own(std::string text) { return Cell(std::move(text), false); }
    static Cell own(std::int64_t number) { return Cell(std::to_string(number), false); }

    const std::string& text() const { return text_; }
    bool is_outside() const { return outside_; }

private:
    Cell(std::string text, bool outside) : text_(std::move(text)), outside_(outside) {}
    std::string text_;
    bool outside_;
};

using Row = std::vector<Cell>;
using Rows = std::vector<Row>;

// A row of the program's own words, such as a table's headings.
Row own_row(std::initializer_list<std::string_view> words);

// The width a terminal table keeps to where it can: a terminal's usual 80 columns.
inline constexpr std::size_t kTableWidth = 80;
// Outside text is never cut shorter than this, however wide the other columns are.
inline constexpr std::size_t kShortestCut = 24;

// Rows of cells in columns as wide as their widest cell, two spaces apart, a line each
// with no blanks at its end. Where the table would be wider than kTableWidth, the
// columns of outside text are cut, the widest first, down to what fits (but not below
// kShortestCut), each cut cell ending in '…'. (This header has no literals beyond
// ASCII: the test includes it in a unit compiled to code page 866.)
std::string table_text(const Rows& rows);

// Rows of cells as CSV (RFC 4180): fields quoted where they need it, CR LF line ends;
// outside text with its control characters shown as '?' and an apostrophe before a
// leading '=', '+', '-', '@', tab or carriage return.
std::string csv_text(const Rows& rows);

}  // namespace text
