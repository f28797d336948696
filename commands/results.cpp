// `cstest results`: every attempt of the record, a row each, scored by the key as the
// examiner's amendments leave it, with the score and grade of the end screen beside
// those where they differ.
#include <map>

#include "commands.h"
#include "forms.h"
#include "listing.h"
#include "record.h"
#include "scoring.h"

namespace commands {
namespace {

const std::vector<Column> kColumns = {
    {"candidate", "Кандидат"}, {"attempt", "Попытка"}, {"started", "Начало"}, {"ended", "Конец"},
    {"ending", "Итог"},        {"answered", "Ответов"}, {"right", "Верно"},   {"wrong", "Неверно"},
    {"score", "Баллы"},        {"grade", "Оценка"},     {"limit", "Лимит"},
};
// A spreadsheet's alone: the end screen's score and grade, where the amended key gives
// others (a terminal's table shows them in the cells of those).
const std::vector<Column> kSeenColumns = {{"seen_score", ""}, {"seen_grade", ""}};

// `number`: the attempt's place among its candidate's, from 1.
text::Row row_of(const record::AttemptRow& attempt, const Scored& scored, int number, bool csv) {
    using text::Cell;
    const record::Names ending = record::names_of(attempt.ending);
    std::string score = scored.score ? std::to_string(*scored.score) : "", grade = scored.grade;
    const std::string seen_score = scored.seen_score ? std::to_string(*scored.seen_score) : "";
    const std::string seen_grade = scored.seen_grade.value_or("");
    if (!csv && scored.seen_score) score = report::beside_seen(score, seen_score);
    if (!csv && scored.seen_grade) grade = report::beside_seen(grade, seen_grade);
    text::Row row = {Cell::outside(attempt.candidate),
                     Cell::own(number),
                     Cell::own(iso_time(attempt.started)),
                     Cell::own(attempt.ended ? iso_time(*attempt.ended) : ""),
                     Cell::own(csv ? ending.name : ending.words),
                     Cell::own(attempt.answered),
                     Cell::own(scored.right),
                     Cell::own(scored.wrong),
                     Cell::own(score),
                     Cell::outside(grade),
                     Cell::own(attempt.allowed_minutes)};
    if (csv) row.insert(row.end(), {Cell::own(seen_score), Cell::outside(seen_grade)});
    return row;
}

}  // namespace

int run_results(const Request& request) {
    const std::string path = record_of(request);
    InUse in_use;
    in_use.add_record(path);
    std::vector<record::AttemptRow> attempts;
    std::string error;
    report::AnswerTable key;
    if (!record::read_attempts(path, attempts, error) || !read_amended_key(request, path, key, error))
        return request.fail(error);
    const bool csv = request.has(Option::kCsv);
    text::Rows rows;
    std::map<std::string, int> attempts_of;  // the record gives them in the order they started
    for (const record::AttemptRow& attempt : attempts)
        rows.push_back(row_of(attempt, scored(attempt, key, request.lent().fingerprint), ++attempts_of[attempt.candidate], csv));
    std::vector<Column> columns = kColumns;
    if (csv) columns.insert(columns.end(), kSeenColumns.begin(), kSeenColumns.end());
    return show_listing(request, in_use, columns, std::move(rows));
}

}  // namespace commands
