// Text that comes from data (a candidate's name, a file's path, a question's line) made
// safe for where it goes: a terminal, a CSV file, an HTML page.
#pragma once

#include <string>
#include <string_view>

namespace text {

// `text` as it may reach a terminal: UTF-8 kept, every control character (C0, DEL,
// C1) and every byte that is not UTF-8 shown as '?'.
std::string printable(std::string_view text);

// A CSV field (RFC 4180): quoted, with its quotes doubled, where it holds a comma, a
// quote or a line end.
std::string csv_field(std::string_view text);

// `text` with the characters that mean something in HTML written as references.
std::string html_escaped(std::string_view text);

}  // namespace text
