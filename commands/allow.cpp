// `cstest allow`: more attempts for a candidate than the test allows, or more minutes
// than its limit, granted by the examiner and kept in the record as a row of its own,
// with who granted them, when and why.
#include <algorithm>
#include <ctime>

#include "commands.h"
#include "output.h"
#include "record.h"
#include "text.h"

namespace commands {
namespace {

bool is_blank(const std::string& word) { return word.find_first_not_of(" \t") == std::string::npos; }

// What the command line grants; minutes not for every attempt go to the attempt open
// when they are granted, which the record finds (else to the next one).
std::optional<record::Allowance> asked(const Request& request) {
    const std::optional<int> attempts = request.number(Option::kAttempts), minutes = request.number(Option::kMinutes);
    if (!attempts && !minutes) return std::nullopt;
    record::Allowance allowance;
    allowance.candidate = request.words().front();
    allowance.by = examiner();
    allowance.at = std::time(nullptr);
    allowance.reason = request.value(Option::kReason).value_or("");
    if (attempts) {
        allowance.amount = *attempts;
    } else {
        allowance.grant = record::Grant::kMinutes;
        allowance.amount = *minutes;
        allowance.scope = request.has(Option::kEveryAttempt) ? record::Scope::kEveryAttempt : record::Scope::kOpenAttempt;
    }
    return allowance;
}

// "попыток: 1", "минут: 25, для незакрытой попытки".
std::string what_was_granted(const record::Allowance& allowance) {
    const std::string amount = std::to_string(allowance.amount);
    switch (allowance.scope) {
    case record::Scope::kCandidate: break;
    case record::Scope::kOpenAttempt: return "минут: " + amount + ", для незакрытой попытки";
    case record::Scope::kNextAttempt: return "минут: " + amount + ", для следующей попытки";
    case record::Scope::kEveryAttempt: return "минут: " + amount + ", для каждой попытки";
    }
    return "попыток: " + amount;
}

// Whether the record at `path` holds an attempt of `candidate`; false where it cannot be
// read, which the grant just written makes unlikely.
bool has_sat(const std::string& path, const std::string& candidate) {
    std::vector<record::AttemptRow> attempts;
    std::string error;
    return record::read_attempts(path, attempts, error) &&
           std::any_of(attempts.begin(), attempts.end(),
                       [&candidate](const record::AttemptRow& attempt) { return attempt.candidate == candidate; });
}

// A grant to a name the record does not know, or into a record it had to make, is right
// for a candidate yet to come and wrong for a mistyped name or path: the examiner is told
// either way, and decides.
void tell_what_was_new(const Request& request, const std::string& path, bool record_was_there,
                       const std::string& candidate) {
    tell_if_made(request, path, record_was_there);
    if (!has_sat(path, candidate))
        request.tell("кандидат " + candidate + " в записи " + record::shown(path) +
                     " ещё не сдавал тест: разрешение ждёт его прихода (проверьте, верно ли написано имя)");
}

}  // namespace

int run_allow(const Request& request) {
    if (request.words().empty() || is_blank(request.words().front())) return request.usage_error("нужно имя кандидата");
    if (request.has(Option::kEveryAttempt) && !request.has(Option::kMinutes))
        return request.usage_error("--every-attempt даётся только с --minutes");
    std::optional<record::Allowance> allowance = asked(request);
    if (!allowance)
        return request.usage_error("нужно --attempts ЧИСЛО или --minutes ЧИСЛО: сколько ещё попыток или минут разрешить");
    const std::string path = record_of(request);
    const bool record_was_there = record_is_there(path);
    std::string error;
    if (!record::grant(path, *allowance, record::this_seat(), [&request](const std::string& line) { request.tell(line); },
                       error))
        return request.fail(error);
    tell_what_was_new(request, path, record_was_there, allowance->candidate);
    return print(request.who(), "кандидату " + text::printable(allowance->candidate) + " добавлено " +
                                    what_was_granted(*allowance) + " (запись " + text::printable(record::shown(path)) + ")\n")
               ? 0
               : 1;
}

}  // namespace commands
