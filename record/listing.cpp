/*
 * Prints what a record holds of attempts or answers, one row for each. Both printers work alike:
 * the whole list is read first, each element becomes a row of text cells, and the shared helper
 * picks the header and the layout by `csv`. A failed read leaves `out` untouched and gives status
 * 1.
 */
#include "listing.h"

#include <ctime>

#include "record.h"
#include "text.h"

namespace record {
namespace {

std::string times_or_empty(const std::optional<std::int64_t>& seconds) { return seconds ? iso_time(*seconds) : ""; }

int print_rows(std::FILE* out, bool csv, std::initializer_list<std::string_view> csv_header,
               std::initializer_list<std::string_view> table_header, text::Rows rows) {
    // The header becomes the first row before formatting, so both layouts get it as part of the
    // same list.
    rows.insert(rows.begin(), text::own_row(csv ? csv_header : table_header));
    std::fputs((csv ? text::csv_text(rows) : text::table_text(rows)).c_str(), out);
    return 0;
}

int failed(const std::string& error) {
    std::fprintf(stderr, "cstest: %s\n", text::printable(error).c_str());
    return 1;
}

}  // namespace

// 0 gives "1970-01-01T00:00:00Z"; the result stays "?" if gmtime_r returns null, as for a year
// that does not fit std::tm.
std::string iso_time(std::int64_t seconds) {
    const std::time_t when = static_cast<std::time_t>(seconds);
    std::tm utc{};
    char text[32] = "?";
    if (gmtime_r(&when, &utc) != nullptr) std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

int print_results(const std::string& path, bool csv, std::FILE* out) {
    std::vector<AttemptRow> attempts;
    std::string error;
    if (!read_attempts(path, attempts, error)) return failed(error);
    text::Rows rows;
    using text::Cell;
    // Cells must keep the order of both headers below. A missing end or score still takes its
    // cell, left empty, so later columns do not shift.
    for (const AttemptRow& a : attempts)
        rows.push_back({Cell::outside(a.candidate), Cell::own(iso_time(a.started)), Cell::own(times_or_empty(a.ended)),
                        Cell::own(csv ? names_of(a.ending).name : names_of(a.ending).words), Cell::own(a.answered),
                        Cell::own(a.right), Cell::own(a.wrong), a.score ? Cell::own(*a.score) : Cell::own(""),
                        Cell::outside(a.grade)});
    return print_rows(out, csv, {"candidate", "started", "ended", "ending", "answered", "right", "wrong", "score", "grade"},
                      {"Кандидат", "Начало", "Конец", "Итог", "Ответов", "Верно", "Неверно", "Баллы", "Оценка"},
                      std::move(rows));
}

int print_answers(const std::string& path, bool csv, std::FILE* out) {
    std::vector<AnswerRow> answers;
    std::string error;
    if (!read_answers(path, answers, error)) return failed(error);
    text::Rows rows;
    using text::Cell;
    // CSV gets 1 or 0 for `right` whatever the table's language, so the two forms differ in values
    // too.
    for (const AnswerRow& a : answers)
        rows.push_back({Cell::outside(a.candidate), Cell::own(iso_time(a.started)), Cell::own(a.answer.question),
                        Cell::outside(std::string(1, a.answer.letter)),
                        Cell::own(csv ? (a.answer.right ? "1" : "0") : (a.answer.right ? "да" : "нет")),
                        Cell::own(a.answer.seconds)});
    return print_rows(out, csv, {"candidate", "started", "question", "letter", "right", "seconds"},
                      {"Кандидат", "Начало", "Вопрос", "Ответ", "Верно", "Секунд"}, std::move(rows));
}

}  // namespace record
