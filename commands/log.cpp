// `cstest log`: the events of the record, a row each, or those of one candidate (with
// the events of the whole exam, which concern them too): in local time on a terminal,
// in UTC in CSV.
#include <algorithm>

#include "commands.h"
#include "listing.h"
#include "record.h"

namespace commands {
namespace {

// CSV keeps the machine and the address apart; a terminal's table shows them as one
// place, to keep it narrow.
const std::vector<Column> kCsvColumns = {
    {"time", ""},    {"candidate", ""}, {"attempt", ""}, {"event", ""},
    {"question", ""}, {"machine", ""},  {"address", ""}, {"detail", ""},
};
const std::vector<Column> kTableColumns = {
    {"", "Время"},  {"", "Кандидат"}, {"", "Попытка"},     {"", "Событие"},
    {"", "Вопрос"}, {"", "Место"},    {"", "Подробности"},
};

text::Cell number_or_blank(const std::optional<int>& number) {
    return number ? text::Cell::own(*number) : text::Cell::own("");
}

text::Row row_of(const record::Event& event, bool csv) {
    using text::Cell;
    const record::Names happening = record::names_of(event.happening);
    if (csv)
        return {Cell::own(iso_time(event.at)),         Cell::outside(event.candidate),
                number_or_blank(event.attempt),        Cell::own(happening.name),
                number_or_blank(event.question),       Cell::outside(event.seat.machine),
                Cell::outside(event.seat.address),     Cell::outside(event.detail)};
    return {Cell::own(local_time(event.at)),   Cell::outside(event.candidate), number_or_blank(event.attempt),
            Cell::own(happening.words),        number_or_blank(event.question), Cell::outside(place(event.seat)),
            Cell::outside(event.detail)};
}

// Whether any of `rows` (events, attempts) is the candidate's.
template <typename Row>
bool names_candidate(const std::vector<Row>& rows, const std::string& candidate) {
    return std::any_of(rows.begin(), rows.end(), [&candidate](const Row& row) { return row.candidate == candidate; });
}

}  // namespace

int run_log(const Request& request) {
    const std::string path = record_of(request);
    InUse in_use;
    in_use.add_record(path);
    std::vector<record::Event> events;
    std::string error;
    if (!record::read_events(path, events, error)) return request.fail(error);
    const std::optional<std::string> candidate =
        request.words().empty() ? std::nullopt : std::optional<std::string>(request.words().front());
    if (candidate) {
        // A candidate of an older record may have attempts and no events.
        if (!names_candidate(events, *candidate)) {
            std::vector<record::AttemptRow> attempts;
            if (!record::read_attempts(path, attempts, error)) return request.fail(error);
            if (!names_candidate(attempts, *candidate))
                return request.fail("в записи " + record::shown(path) + " нет ни попыток, ни событий кандидата " + *candidate);
        }
        std::erase_if(events, [&](const record::Event& event) {
            return event.candidate != *candidate && !event.candidate.empty();
        });
    }
    const bool csv = request.has(Option::kCsv);
    text::Rows rows;
    for (const record::Event& event : events) rows.push_back(row_of(event, csv));
    return show_listing(request, in_use, csv ? kCsvColumns : kTableColumns, std::move(rows));
}

}  // namespace commands
