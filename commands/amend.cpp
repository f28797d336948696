// `cstest amend`: how a question is scored, changed for every attempt of the program's
// material after the exam (another key, a second right letter, every answer credited),
// or the question's last such change taken back. Each is a row of its own in the
// record, with who, when and why; the answers as given stay as they are. What it does
// to each finished attempt (raw score, scaled score and grade, before and after) is
// shown first, and alone with --dry-run.
#include <ctime>
#include <utility>

#include "commands.h"
#include "format.h"
#include "forms.h"
#include "listing.h"
#include "output.h"
#include "record.h"
#include "scale.h"
#include "scoring.h"
#include "text.h"

namespace commands {
namespace {

// The options that each ask for one change.
constexpr std::pair<Option, record::Change> kChangeOptions[] = {{Option::kKey, record::Change::kKey},
                                                                {Option::kAccept, record::Change::kAccept},
                                                                {Option::kCreditAll, record::Change::kCreditAll},
                                                                {Option::kUndo, record::Change::kUndo}};

// The change the command line asks for (the option table lets it ask for one at most).
std::optional<record::Change> change_asked(const Request& request) {
    for (const auto& [option, change] : kChangeOptions)
        if (request.has(option)) return change;
    return std::nullopt;
}

// An attempt that ran to its end, and its place among its candidate's attempts (as
// `results` numbers them).
struct Finished {
    const record::AttemptRow* row = nullptr;
    int number = 0;
};

std::vector<Finished> finished_of(const std::vector<record::AttemptRow>& attempts, const std::string& material) {
    std::vector<Finished> finished;
    std::map<std::string, int> attempts_of;  // the record gives them in the order they started
    for (const record::AttemptRow& attempt : attempts) {
        const int number = ++attempts_of[attempt.candidate];
        if (attempt.material == material && attempt.score) finished.push_back({&attempt, number});
    }
    return finished;
}

// The question's last amendment still in force, which an undo takes back; none if
// every one is undone.
std::optional<record::Amendment> last_in_force(const std::vector<record::Amendment>& all, int question) {
    std::optional<record::Amendment> last;
    for (const record::Amendment& amendment : in_force(all))
        if (amendment.question == question) last = amendment;
    return last;
}

// The number of the question's last amendment of any kind, undos among them: what a new
// one amends over.
std::int64_t last_of(const std::vector<record::Amendment>& all, int question) {
    std::int64_t last = 0;
    for (const record::Amendment& amendment : all)
        if (amendment.question == question) last = amendment.id;
    return last;
}

// What an amendment does, in words; an undo names what it takes back where `all` has it.
std::string words_of(const record::Amendment& amendment, const std::vector<record::Amendment>& all) {
    switch (amendment.change) {
    case record::Change::kKey: return std::string("новый ключ ") + amendment.letter;
    case record::Change::kAccept: return std::string("ещё один верный ответ ") + amendment.letter;
    case record::Change::kCreditAll: return "засчитать всем";
    case record::Change::kUndo: break;
    }
    for (const record::Amendment& undone : all)
        if (undone.id == amendment.undoes)
            return "отмена поправки «" + words_of(undone, all) + "» (" + text::printable(undone.by) + ", " +
                   iso_time(undone.at) + ")";
    return "отмена поправки";
}

// "55 → 57", or "55" where the two are the same.
std::string before_after(const std::string& before, const std::string& after) {
    return before == after ? before : before + " → " + after;
}

// Each finished attempt's raw score, scaled score and grade by the key before and after
// the amendment, and how many of them change.
std::string attempts_table(const std::vector<Finished>& finished, const report::AnswerTable& before,
                           const report::AnswerTable& after) {
    text::Rows rows{text::own_row({"Кандидат", "Попытка", "Сырой балл", "Баллы", "Оценка"})};
    int raw_changed = 0, score_changed = 0, grade_changed = 0;
    for (const Finished& attempt : finished) {
        report::Sitting sitting;
        sitting.score = *attempt.row->score;
        sitting.grade = attempt.row->grade;
        sitting.letters = letters_of(attempt.row->answers);
        const report::CandidateLine was = report::candidate_line(before, sitting);
        const report::CandidateLine will = report::candidate_line(after, sitting);
        const int raw_was = scale::raw_score(was.right, was.wrong), raw_will = scale::raw_score(will.right, will.wrong);
        raw_changed += raw_was != raw_will;
        score_changed += was.score != will.score;
        grade_changed += was.grade != will.grade;
        rows.push_back({text::Cell::outside(attempt.row->candidate), text::Cell::own(attempt.number),
                        text::Cell::own(before_after(std::to_string(raw_was), std::to_string(raw_will))),
                        text::Cell::own(before_after(std::to_string(was.score), std::to_string(will.score))),
                        text::Cell::outside(before_after(was.grade, will.grade))});
    }
    return text::table_text(rows) + "Меняется сырой балл попыток: " + std::to_string(raw_changed) + " из " +
           std::to_string(finished.size()) + "; баллы: " + std::to_string(score_changed) +
           "; оценка: " + std::to_string(grade_changed) + ".\n";
}

std::string scoring_words(const report::AnswerTable& table, int question) {
    const report::Amended scoring = scoring_of(table, question);
    return report::scoring_words(scoring.right, scoring.credited_to_all);
}

// An amendment about to be written, and the key before and after it.
struct Plan {
    record::Amendment amendment;
    std::int64_t over = 0;  // the question's last amendment, which this one amends over
    report::AnswerTable before, after;
};

// The amendment that `request` asks for of `question`, over the record's `amendments`
// of the program's material; false with `why` if there is nothing to undo or it
// changes nothing. `record` is the record's name as it may be shown.
bool planned(const Request& request, int question, record::Change change,
             const std::vector<record::Amendment>& amendments, const std::string& record, Plan& plan,
             std::string& why) {
    plan.amendment = {.material = request.lent().fingerprint,
                      .question = question,
                      .change = change,
                      .letter = request.letter(Option::kKey).value_or(request.letter(Option::kAccept).value_or(0)),
                      .by = examiner(),
                      .at = std::time(nullptr),
                      .reason = request.value(Option::kReason).value_or("")};
    const std::string q = std::to_string(question);
    if (change == record::Change::kUndo) {
        const std::optional<record::Amendment> undone = last_in_force(amendments, question);
        if (!undone) {
            why = "у вопроса " + q + " нет поправок, которые можно отменить (запись " + record + ")";
            return false;
        }
        plan.amendment.undoes = undone->id;
    }
    plan.over = last_of(amendments, question);
    plan.before = amended_key(request.lent().key, amendments);
    std::vector<record::Amendment> with_it = amendments;
    with_it.push_back(plan.amendment);
    plan.after = amended_key(request.lent().key, with_it);
    if (!same_scoring(scoring_of(plan.before, question), scoring_of(plan.after, question))) return true;
    why = "поправка ничего не меняет: вопрос " + q + " и так — " + scoring_words(plan.before, question) + " (запись " +
          record + ")";
    return false;
}

// What the amendment is and does to the question, and to each finished attempt.
std::string listing(const Plan& plan, const std::vector<record::Amendment>& all, const std::vector<Finished>& finished) {
    const int q = plan.amendment.question;
    return "Вопрос " + std::to_string(q) + ", " + words_of(plan.amendment, all) + ": до — " +
           scoring_words(plan.before, q) + ", после — " + scoring_words(plan.after, q) + ".\n" +
           attempts_table(finished, plan.before, plan.after);
}

// Why the amendment was not written, for an examiner whose question another amended
// meanwhile.
std::string overtaken(const record::Amendment& amendment, const std::optional<record::Amendment>& latest,
                      const std::vector<record::Amendment>& all) {
    const std::string q = std::to_string(amendment.question);
    const std::string what = !latest ? "поправки вопроса " + q + " тем временем изменились"
                                     : "вопрос " + q + " тем временем поправлен: " + words_of(*latest, all) + " (" +
                                           latest->by + ", " + iso_time(latest->at) + ")";
    return what + "; эта поправка не записана, запись не изменена; посмотрите снова: cstest amend " + q + " --dry-run";
}

// The log's event of `amendment`: the question, what it does, who and why, from here.
record::Event event_of(const record::Amendment& amendment, const std::vector<record::Amendment>& all) {
    record::Event event;
    event.happening = record::Happening::kAmended;
    event.at = amendment.at;
    event.question = amendment.question;
    event.seat = record::this_seat();
    event.detail = words_of(amendment, all) + "; поправил: " + amendment.by;
    if (!amendment.reason.empty()) event.detail += "; причина: " + amendment.reason;
    return event;
}

}  // namespace

int run_amend(const Request& request) {
    if (request.words().empty()) return request.usage_error("нужен номер вопроса");
    const std::string& word = request.words().front();
    const std::optional<int> question = whole_number(word, format::kQuestions);
    if (!question)
        return request.usage_error("номер вопроса " + word + ": нужно целое число от 1 до " +
                                   std::to_string(format::kQuestions));
    const std::optional<record::Change> change = change_asked(request);
    if (!change) return request.usage_error("нужна одна поправка: --key БУКВА, --accept БУКВА, --credit-all или --undo");

    const std::string path = record_of(request), shown_path = text::printable(record::shown(path));
    std::vector<record::AttemptRow> attempts;
    std::vector<record::Amendment> amendments;
    std::string error;
    if (!record::read_attempts(path, attempts, error) ||
        !record::read_amendments(path, request.lent().fingerprint, amendments, error))
        return request.fail(error);
    const std::vector<Finished> finished = finished_of(attempts, request.lent().fingerprint);
    if (finished.empty())
        return request.fail("в записи попыток " + shown_path +
                            " нет законченных попыток с вопросами этой программы: поправлять ключ не для чего");
    Plan plan;
    if (!planned(request, *question, *change, amendments, shown_path, plan, error)) return request.fail(error);
    const std::string shown = listing(plan, amendments, finished);
    if (request.has(Option::kDryRun))
        return print(request.who(), shown + "Пробный запуск: запись попыток " + shown_path + " не изменена.\n") ? 0 : 1;

    std::optional<record::Amendment> latest;
    const record::Say say = [&request](const std::string& line) { request.tell(line); };
    switch (record::amend(path, plan.amendment, plan.over, event_of(plan.amendment, amendments), say, latest, error)) {
    case record::Amending::kFailed: return request.fail(error);
    case record::Amending::kOvertaken: return request.fail(overtaken(plan.amendment, latest, amendments));
    case record::Amending::kWritten: break;
    }
    return print(request.who(), shown + "Поправка записана в запись попыток " + shown_path + ".\n") ? 0 : 1;
}

}  // namespace commands
