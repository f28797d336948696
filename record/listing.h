// The examiner's lists of attempts and answers, as aligned tables for a terminal or
// as CSV (RFC 4180) for a spreadsheet, and the helpers every such list uses.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace record {

// Calendar seconds as ISO 8601 UTC, "2026-12-21T05:39:29Z".
std::string iso_time(std::int64_t seconds);

// Rows of cells printed in columns as wide as their widest cell, two spaces apart.
void print_table(std::FILE* out, const std::vector<std::vector<std::string>>& rows);

// `cstest results` and `cstest answers`: the exit status, after any error on stderr.
int print_results(const std::string& path, bool csv, std::FILE* out);
int print_answers(const std::string& path, bool csv, std::FILE* out);

}  // namespace record
