/*
 * Turns the stored record into the examiner's two lists. Each print function reads all its rows
 * first, converts them to text cells, and hands them with two headers to one shared printer, which
 * picks CSV or table form. A failed read goes to stderr with status 1, and nothing is written to
 * the output.
 */
#include "listing.h"

#include <ctime>

#include "record.h"
#include "text.h"

namespace record {
namespace {

std::string times_or_empty(const std::optional<std::int64_t>& seconds) { return seconds ? iso_time(*seconds) : ""; }

int print_rows(std::FILE* out, bool csv, const std::vector<std::string>& csv_header,
               const std::vector<std::string>& table_header, std::vector<std::vector<std::string>> rows) {
    // The header becomes row zero, so an empty record still prints its header.
    rows.insert(rows.begin(), csv ? csv_header : table_header);
    std::fputs((csv ? text::csv_text(rows) : text::table_text(rows)).c_str(), out);
    return 0;
}

int failed(const std::string& error) {
    std::fprintf(stderr, "cstest: %s\n", text::printable(error).c_str());
    return 1;
}

}  // namespace

// For example, 0 gives "1970-01-01T00:00:00Z".
std::string iso_time(std::int64_t seconds) {
    const std::time_t when = static_cast<std::time_t>(seconds);
    std::tm utc{};
    // "?" stays if the year does not fit a tm. The longest year, 11 characters with its sign,
    // makes 27 in all, so 32 bytes hold any result.
    char text[32] = "?";
    if (gmtime_r(&when, &utc) != nullptr) std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

int print_results(const std::string& path, bool csv, std::FILE* out) {
    std::vector<AttemptRow> attempts;
    std::string error;
    if (!read_attempts(path, attempts, error)) return failed(error);
    std::vector<std::vector<std::string>> rows;
    // Cell order must match both headers below. An open attempt has empty end and score cells, but
    // its counts are filled from the answers so far.
    for (const AttemptRow& a : attempts)
        rows.push_back({text::printable(a.candidate), iso_time(a.started), times_or_empty(a.ended),
                        csv ? names_of(a.ending).name : names_of(a.ending).words, std::to_string(a.answered),
                        std::to_string(a.right), std::to_string(a.wrong), a.score ? std::to_string(*a.score) : "",
                        text::printable(a.grade)});
    return print_rows(out, csv, {"candidate", "started", "ended", "ending", "answered", "right", "wrong", "score", "grade"},
                      {"Кандидат", "Начало", "Конец", "Итог", "Ответов", "Верно", "Неверно", "Баллы", "Оценка"},
                      std::move(rows));
}

int print_answers(const std::string& path, bool csv, std::FILE* out) {
    std::vector<AnswerRow> answers;
    std::string error;
    if (!read_answers(path, answers, error)) return failed(error);
    std::vector<std::vector<std::string>> rows;
    // CSV keeps the verdict as 1 or 0, while the table says it in Russian.
    for (const AnswerRow& a : answers)
        rows.push_back({text::printable(a.candidate), iso_time(a.started), std::to_string(a.answer.question),
                        std::string(1, a.answer.letter), csv ? (a.answer.right ? "1" : "0") : (a.answer.right ? "да" : "нет"),
                        std::to_string(a.answer.seconds)});
    return print_rows(out, csv, {"candidate", "started", "question", "letter", "right", "seconds"},
                      {"Кандидат", "Начало", "Вопрос", "Ответ", "Верно", "Секунд"}, std::move(rows));
}

}  // namespace record
