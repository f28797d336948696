// `cstest results`: every attempt of the record, a row each.
#include <map>

#include "commands.h"
#include "listing.h"
#include "record.h"

namespace commands {
namespace {

const std::vector<Column> kColumns = {
    {"candidate", "Кандидат"}, {"attempt", "Попытка"}, {"started", "Начало"}, {"ended", "Конец"},
    {"ending", "Итог"},        {"answered", "Ответов"}, {"right", "Верно"},   {"wrong", "Неверно"},
    {"score", "Баллы"},        {"grade", "Оценка"},     {"limit", "Лимит"},
};

// `number`: the attempt's place among its candidate's, from 1.
text::Row row_of(const record::AttemptRow& attempt, int number, bool csv) {
    using text::Cell;
    const record::Names ending = record::names_of(attempt.ending);
    return {Cell::outside(attempt.candidate),
            Cell::own(number),
            Cell::own(iso_time(attempt.started)),
            Cell::own(attempt.ended ? iso_time(*attempt.ended) : ""),
            Cell::own(csv ? ending.name : ending.words),
            Cell::own(attempt.answered),
            Cell::own(attempt.right),
            Cell::own(attempt.wrong),
            attempt.score ? Cell::own(*attempt.score) : Cell::own(""),
            Cell::outside(attempt.grade),
            Cell::own(attempt.allowed_minutes)};
}

}  // namespace

int run_results(const Request& request) {
    const std::string path = record_of(request);
    InUse in_use;
    in_use.add_record(path);
    std::vector<record::AttemptRow> attempts;
    std::string error;
    if (!record::read_attempts(path, attempts, error)) return request.fail(error);
    text::Rows rows;
    std::map<std::string, int> attempts_of;  // the record gives them in the order they started
    for (const record::AttemptRow& attempt : attempts)
        rows.push_back(row_of(attempt, ++attempts_of[attempt.candidate], request.has(Option::kCsv)));
    return show_listing(request, in_use, kColumns, std::move(rows));
}

}  // namespace commands
