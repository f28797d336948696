/*
 * Puts a command's rows under their headings and writes them out, and makes the text for times and
 * seats that goes into their cells. The command builds its rows first; --csv then picks both the
 * header names and the layout here, so the cells must already suit the same choice and follow the
 * order of the columns.
 */
#include "listing.h"

#include <ctime>

namespace commands {

namespace {

// `seconds` as `format` writes the time that `broken_down` gives for it; "?" where it
// gives none.
std::string time_text(std::int64_t seconds, std::tm* (*broken_down)(const std::time_t*, std::tm*), const char* format) {
    const std::time_t when = static_cast<std::time_t>(seconds);
    std::tm parts{};
    char written[64] = "?";
    if (broken_down(&when, &parts) != nullptr) std::strftime(written, sizeof written, format, &parts);
    return written;
}

}  // namespace

std::string iso_time(std::int64_t seconds) { return time_text(seconds, gmtime_r, "%Y-%m-%dT%H:%M:%SZ"); }

std::string local_time(std::int64_t seconds) {
    static const bool zone_read = (tzset(), true);  // localtime_r need not read it itself
    (void)zone_read;
    return time_text(seconds, localtime_r, "%Y-%m-%d %H:%M:%S %Z");
}

std::string place(const record::Seat& seat) {
    return seat.address.empty() ? seat.machine : seat.machine + " (" + seat.address + ")";
}

int show_listing(const Request& request, const InUse& in_use, const std::vector<Column>& columns, text::Rows rows,
                 const std::string& above) {
    const bool csv = request.has(Option::kCsv);
    text::Row header;
    for (const Column& column : columns) header.push_back(text::Cell::own(csv ? column.csv : column.heading));
    // The header becomes row 0, ahead of the data, so a listing with no rows still shows its
    // headings.
    rows.insert(rows.begin(), std::move(header));
    return write_outputs(request, in_use,
                         {{kStandardOutput, csv ? text::csv_text(rows) : above + text::table_text(rows)}})
               ? 0
               : 1;
}

}  // namespace commands
