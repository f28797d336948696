// `cstest status`: the room now, an attempt a line (see room.h), once as a table in
// local time or as CSV in UTC, or drawn anew every two seconds on the terminal (--watch,
// watch.cpp).
#include <ctime>

#include "commands.h"
#include "listing.h"
#include "room.h"
#include "watch.h"

namespace commands {
namespace {

const std::vector<Column> kCsvColumns = {
    {"candidate", ""},    {"attempt", ""},         {"running", ""},       {"state", ""},
    {"question", ""},     {"answered", ""},        {"minutes_used", ""},  {"minutes_allowed", ""},
    {"started", ""},      {"last_answer", ""},     {"machine", ""},       {"address", ""},
};
// Headings as short as the live view's, so that a room of ordinary names and places
// fits a terminal's 80 columns.
const std::vector<Column> kTableColumns = {
    {"", "Кандидат"}, {"", "№"},      {"", "Прогр."}, {"", "Итог"},  {"", "Вопр"},
    {"", "Отв."},     {"", "Минуты"}, {"", "Ответ"},  {"", "Место"},
};

text::Row row_of(const Seated& seated, std::int64_t now, bool csv) {
    using text::Cell;
    const record::AttemptRow& attempt = seated.attempt;
    const Cell question = Cell::own(seated.question ? std::to_string(*seated.question) : "");
    if (csv)
        return {Cell::outside(attempt.candidate),
                Cell::own(seated.number),
                Cell::own(seated.running ? "yes" : "no"),
                Cell::own(names_of(seated).name),
                question,
                Cell::own(attempt.answered),
                Cell::own(seated.minutes_used()),
                Cell::own(attempt.allowed_minutes),
                Cell::own(iso_time(attempt.started)),
                Cell::own(attempt.last_answer ? iso_time(*attempt.last_answer) : ""),
                Cell::outside(attempt.seat.machine),
                Cell::outside(attempt.seat.address)};
    return {Cell::outside(attempt.candidate),
            Cell::own(seated.number),
            Cell::own(seated.running ? "есть" : "нет"),
            Cell::own(names_of(seated).words),
            question,
            Cell::own(attempt.answered),
            Cell::own(std::to_string(seated.minutes_used()) + "/" + std::to_string(attempt.allowed_minutes)),
            Cell::own(attempt.last_answer ? age(*attempt.last_answer, now) : ""),
            Cell::outside(place(attempt.seat))};
}

}  // namespace

int run_status(const Request& request) {
    const std::string path = record_of(request);
    if (request.has(Option::kWatch)) return watch_room(request, path);
    InUse in_use;
    in_use.add_record(path);
    Room room;
    std::string error;
    if (!read_room(path, std::time(nullptr), room, error)) return request.fail(error);
    const bool csv = request.has(Option::kCsv);
    text::Rows rows;
    for (const Seated& seated : room.seated) rows.push_back(row_of(seated, room.now, csv));
    if (csv) return show_listing(request, in_use, kCsvColumns, std::move(rows));
    const std::string heading = "Запись " + text::printable(record::shown(path)) + " на " + local_time(room.now) + "\n\n";
    return show_listing(request, in_use, kTableColumns, std::move(rows), heading);
}

}  // namespace commands
