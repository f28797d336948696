// `cstest answers`: every answer of every attempt, a row each.
#include "commands.h"
#include "listing.h"
#include "record.h"

namespace commands {
namespace {

const std::vector<Column> kColumns = {
    {"candidate", "Кандидат"}, {"started", "Начало"}, {"question", "Вопрос"},
    {"letter", "Ответ"},       {"right", "Верно"},    {"seconds", "Секунд"},
};

text::Row row_of(const record::AnswerRow& row, bool csv) {
    using text::Cell;
    const record::Answer& answer = row.answer;
    return {Cell::outside(row.candidate),
            Cell::own(iso_time(row.started)),
            Cell::own(answer.question),
            Cell::outside(std::string(1, answer.letter)),  // as the record holds it
            Cell::own(csv ? (answer.right ? "1" : "0") : (answer.right ? "да" : "нет")),
            Cell::own(answer.seconds)};
}

}  // namespace

int run_answers(const Request& request) {
    const std::string path = record_of(request);
    InUse in_use;
    in_use.add_record(path);
    std::vector<record::AnswerRow> answers;
    std::string error;
    if (!record::read_answers(path, answers, error)) return request.fail(error);
    text::Rows rows;
    for (const record::AnswerRow& answer : answers) rows.push_back(row_of(answer, request.has(Option::kCsv)));
    return show_listing(request, in_use, kColumns, std::move(rows));
}

}  // namespace commands
