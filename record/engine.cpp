/*
 * Holds what the two kinds of record, on a PostgreSQL server or in SQLite, have in common: the
 * choice between them by the record's name, and the Russian wording of failures, refusals and
 * events. Changes made for an examiner (granted, noted, amended) all run through written, which
 * opens a recorder, makes one write and reports the result as a line that is empty on success.
 */
#include "engine.h"

#include <functional>

namespace record::engine {
namespace {

// There is no default case, so that a compiler can warn when a new cause has no words. kOther, and
// a value outside the enumeration, end at the general line below.
const char* words_of(Cause cause) {
    switch (cause) {
    case Cause::kFull: return "диск заполнен";
    case Cause::kTooLarge: return "файл больше, чем программе разрешено записать (ulimit -f)";
    case Cause::kReadOnly: return "в базу нельзя писать";
    case Cause::kLocked: return "база занята другой программой";
    case Cause::kIo: return "ошибка чтения или записи на диске";
    case Cause::kLost: return "нет связи с сервером базы данных";
    case Cause::kHeld: return "кандидат проходит тест в другой программе";
    case Cause::kOther: break;
    }
    return "ошибка базы";
}

}  // namespace

// The engine's own words win over the general ones; an empty string selects the latter, so the
// words of a Failure made here are never empty.
Failure failure(Cause cause, std::string engine_words) {
    return {cause, engine_words.empty() ? std::string(words_of(cause)) : std::move(engine_words)};
}

std::string refusal(const std::string& name, const std::string& why) { return "запись попыток " + name + ": " + why; }

// An empty result means the database may be used; the version matters only for kNewer.
std::string refused_for(const Identity& identity) {
    switch (identity.kind) {
    case Kind::kOurs: return {};
    case Kind::kForeign: return "это база данных другой программы, а не запись попыток; она оставлена как есть";
    case Kind::kNewer:
        return "запись сделана более новой программой (версия схемы " + std::to_string(identity.version) +
               "); она оставлена как есть";
    }
    return {};
}

std::string held_elsewhere(const std::string& candidate, const std::string& name) {
    return "кандидат " + candidate + " уже проходит тест в другой программе (запись " + shown(name) + ")";
}

Happening closing(Ending ending) {
    switch (ending) {
    case Ending::kFinished: return Happening::kFinished;
    case Ending::kTime: return Happening::kTimedOut;
    case Ending::kLeft: return Happening::kLeft;
    }
    // Reached only by a value outside the enumeration, which is then recorded as an attempt left.
    return Happening::kLeft;
}

// For example, a grant of 10 minutes with kNextAttempt begins "ещё минут: 10, следующей попытке;
// разрешил: ". kCandidate adds no words about scope, and an empty reason drops its whole clause.
std::string detail_of(const Allowance& allowance) {
    std::string detail = allowance.grant == Grant::kAttempts ? "ещё попыток: " : "ещё минут: ";
    detail += std::to_string(allowance.amount);
    switch (allowance.scope) {
    case Scope::kCandidate: break;
    case Scope::kOpenAttempt: detail += ", незакрытой попытке"; break;
    case Scope::kNextAttempt: detail += ", следующей попытке"; break;
    case Scope::kEveryAttempt: detail += ", каждой попытке"; break;
    }
    detail += "; разрешил: " + allowance.by;
    if (!allowance.reason.empty()) detail += "; причина: " + allowance.reason;
    return detail;
}

std::optional<std::string> attempts_refused(const std::string& name, const std::string& candidate, int allowed,
                                            std::int64_t begun, std::int64_t granted, bool open_elsewhere) {
    // `granted` is 64 bits wide, so the sum is too. With 1 allowed and 1 granted the limit is 2:
    // one attempt begun passes, two are refused as "2 из 2".
    const std::int64_t limit = allowed + granted;
    if (begun < limit) return std::nullopt;
    return "у кандидата " + candidate + " не осталось попыток: начато " + std::to_string(begun) + " из " +
           std::to_string(limit) + " разрешённых (запись " + shown(name) + ")" +
           (open_elsewhere ? "; незакрытую попытку с другими вопросами продолжает только программа с теми вопросами"
                           : "") +
           "; ещё одну попытку может разрешить экзаменатор командой cstest allow";
}

Opening open_recorder(const std::string& name, const std::string& candidate, const std::string& material,
                      std::optional<int> allowed, const Seat& seat, Patience& patience) {
    return on_server(name) ? postgres::open_recorder(name, candidate, material, allowed, seat, patience)
                           : sqlite::open_recorder(name, candidate, material, allowed, seat, patience);
}

namespace {

// One change of the examiner's, `write`, made on the record `name` opened for no
// candidate; empty once it is written, else the refusal's line.
std::string written(const std::string& name, const Seat& seat, Patience& patience,
                    const std::function<std::optional<Failure>(Recorder&, Patience&)>& write) {
    Opening opening = open_recorder(name, "", "", std::nullopt, seat, patience);
    // The opening's error is returned as it came; only a failed write gets its prefix from refusal
    // below.
    if (!opening.recorder) return opening.error;
    // A Patience counts from its construction, so reusing the caller's would charge the write for
    // time spent opening. This one starts afresh with the same limit, which lets the two steps
    // together take up to about twice that. It carries neither the long-wait callback nor the
    // cancel flag.
    Patience committing(patience.limit());
    if (const std::optional<Failure> failed = write(*opening.recorder, committing))
        return refusal(shown(name), failed->words);
    return {};
}

}  // namespace

// The allowance is passed on by non-const reference, so the recorder can change the caller's copy.
// Capturing it by reference is sound because written calls the lambda before it returns.
std::string granted(const std::string& name, Allowance& allowance, const Seat& seat, Patience& patience) {
    return written(name, seat, patience,
                   [&allowance](Recorder& recorder, Patience& committing) { return recorder.grant(allowance, committing); });
}

std::string noted(const std::string& name, const Event& event, Patience& patience) {
    return written(name, event.seat, patience,
                   [&event](Recorder& recorder, Patience& committing) { return recorder.note(event, committing); });
}

Amending amended(const std::string& name, const Amendment& amendment, std::int64_t over, const Event& event,
                 Patience& patience, std::optional<Amendment>& latest, std::string& error) {
    // Being overtaken is not a failure: `error` stays empty and only this flag tells the two
    // outcomes apart.
    bool overtaken = false;
    error = written(name, event.seat, patience, [&](Recorder& recorder, Patience& committing) {
        return recorder.amend(amendment, over, event, overtaken, latest, committing);
    });
    // The error is tested first, since `overtaken` means something only when the record was opened
    // and the amendment went through without a failure.
    if (!error.empty()) return Amending::kFailed;
    return overtaken ? Amending::kOvertaken : Amending::kWritten;
}

// The test on the name must stay the same as in open_recorder, or a record would be written in one
// database and read from another.
std::unique_ptr<Reader> open_reader(const std::string& name, std::string& error) {
    return on_server(name) ? postgres::open_reader(name, error) : sqlite::open_reader(name, error);
}

}  // namespace record::engine
