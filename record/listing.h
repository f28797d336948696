// The examiner's lists of attempts and answers, as aligned tables for a terminal or
// as CSV (RFC 4180) for a spreadsheet, and the text helpers every such list uses.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace record {

// `text` as it may reach a terminal: UTF-8 kept, every control character and every
// byte that is not UTF-8 shown as '?'.
std::string printable(const std::string& text);

// A CSV field: quoted, with its quotes doubled, where it holds a comma, a quote or a
// line end.
std::string csv_field(const std::string& text);

// Calendar seconds as ISO 8601 UTC, "2026-12-21T05:39:29Z".
std::string iso_time(std::int64_t seconds);

// Rows of cells printed in columns as wide as their widest cell, two spaces apart.
void print_table(std::FILE* out, const std::vector<std::vector<std::string>>& rows);

// `cstest results` and `cstest answers`: the exit status, after any error on stderr.
int print_results(const std::string& path, bool csv, std::FILE* out);
int print_answers(const std::string& path, bool csv, std::FILE* out);

}  // namespace record
