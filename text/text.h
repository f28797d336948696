// Text that comes from data (a candidate's name, a file's path, a question's line) made
// safe for where it goes: a terminal, a CSV file, an HTML page.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace text {

// `text` as it may reach a terminal: UTF-8 kept, every control character (C0, DEL,
// C1) and every byte that is not UTF-8 shown as '?'.
std::string printable(std::string_view text);

// A CSV field (RFC 4180): quoted, with its quotes doubled, where it holds a comma, a
// quote or a line end.
std::string csv_field(std::string_view text);

// `text` with the characters that mean something in HTML written as references.
std::string html_escaped(std::string_view text);

using Rows = std::vector<std::vector<std::string>>;

// Rows of cells in columns as wide as their widest cell, two spaces apart, a line each
// with no blanks at its end.
std::string table_text(const Rows& rows);

// Rows of cells as CSV (RFC 4180): fields quoted where they need it, CR LF line ends.
std::string csv_text(const Rows& rows);

}  // namespace text
