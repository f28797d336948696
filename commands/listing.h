// What the lists of the record share: their columns, named for CSV and for a
// terminal, and the record read and shown as one or the other.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "output.h"
#include "record.h"
#include "request.h"
#include "text.h"

namespace commands {

struct Column {
    const char* csv;      // the CSV header's name
    const char* heading;  // the terminal table's, in Russian
};

// Calendar seconds as ISO 8601 UTC, "2026-12-21T05:39:29Z".
std::string iso_time(std::int64_t seconds);
// Calendar seconds in this machine's local time, with its zone: "2026-12-21 08:39:29 MSK".
std::string local_time(std::int64_t seconds);

// Where a program ran, as a terminal's table shows it: "lab-3 (10.0.0.7)", or the
// machine alone when it did not run over SSH.
std::string place(const record::Seat& seat);

// `rows` under the columns' headings, as CSV if the request asks for it and else as a
// table after `above` (a table's own lines before it), on standard output; the exit
// status.
int show_listing(const Request& request, const InUse& in_use, const std::vector<Column>& columns, text::Rows rows,
                 const std::string& above = {});

}  // namespace commands
