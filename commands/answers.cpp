// `cstest answers`: every answer of every attempt, a row each, right or wrong by the key
// as the examiner's amendments leave it, with the verdict given at the time beside it
// where that differs.
#include "commands.h"
#include "forms.h"
#include "listing.h"
#include "record.h"
#include "scoring.h"

namespace commands {
namespace {

const std::vector<Column> kColumns = {
    {"candidate", "Кандидат"}, {"started", "Начало"}, {"question", "Вопрос"},
    {"letter", "Ответ"},       {"right", "Верно"},    {"seconds", "Секунд"},
};
// A spreadsheet's alone: the verdict given at the time, where the amended key gives
// another (a terminal's table shows it in the cell of that one).
const std::vector<Column> kGivenColumns = {{"right_when_given", ""}};

std::string verdict(bool right, bool csv) { return csv ? (right ? "1" : "0") : (right ? "да" : "нет"); }

text::Row row_of(const record::AnswerRow& row, const report::AnswerTable& key, const std::string& material, bool csv) {
    using text::Cell;
    const record::Answer& answer = row.answer;
    const bool right = row.material == material ? report::scores(key, answer.question, answer.letter) : answer.right;
    const std::string given = right != answer.right ? verdict(answer.right, csv) : "";
    text::Row cells = {Cell::outside(row.candidate),
                       Cell::own(iso_time(row.started)),
                       Cell::own(answer.question),
                       Cell::outside(std::string(1, answer.letter)),  // as the record holds it
                       Cell::own(!csv && !given.empty() ? report::beside_seen(verdict(right, csv), given) : verdict(right, csv)),
                       Cell::own(answer.seconds)};
    if (csv) cells.push_back(Cell::own(given));
    return cells;
}

}  // namespace

int run_answers(const Request& request) {
    const std::string path = record_of(request);
    InUse in_use;
    in_use.add_record(path);
    std::vector<record::AnswerRow> answers;
    std::string error;
    report::AnswerTable key;
    if (!record::read_answers(path, answers, error) || !read_amended_key(request, path, key, error))
        return request.fail(error);
    const bool csv = request.has(Option::kCsv);
    text::Rows rows;
    for (const record::AnswerRow& answer : answers) rows.push_back(row_of(answer, key, request.lent().fingerprint, csv));
    std::vector<Column> columns = kColumns;
    if (csv) columns.insert(columns.end(), kGivenColumns.begin(), kGivenColumns.end());
    return show_listing(request, in_use, columns, std::move(rows));
}

}  // namespace commands
