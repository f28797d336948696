// The examiner's lists of attempts and answers, as aligned tables for a terminal or
// as CSV (RFC 4180) for a spreadsheet.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace record {

// Calendar seconds as ISO 8601 UTC, "2026-12-21T05:39:29Z".
std::string iso_time(std::int64_t seconds);

// `cstest results` and `cstest answers`: the exit status, after any error on stderr.
int print_results(const std::string& path, bool csv, std::FILE* out);
int print_answers(const std::string& path, bool csv, std::FILE* out);

}  // namespace record
