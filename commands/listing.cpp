#include "listing.h"

#include <ctime>

namespace commands {

std::string iso_time(std::int64_t seconds) {
    const std::time_t when = static_cast<std::time_t>(seconds);
    std::tm utc{};
    char written[32] = "?";
    if (gmtime_r(&when, &utc) != nullptr) std::strftime(written, sizeof written, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return written;
}

int show_listing(const Request& request, const InUse& in_use, const std::vector<Column>& columns, text::Rows rows) {
    const bool csv = request.has(Option::kCsv);
    text::Row header;
    for (const Column& column : columns) header.push_back(text::Cell::own(csv ? column.csv : column.heading));
    rows.insert(rows.begin(), std::move(header));
    return write_outputs(request, in_use, {{kStandardOutput, csv ? text::csv_text(rows) : text::table_text(rows)}}) ? 0 : 1;
}

}  // namespace commands
