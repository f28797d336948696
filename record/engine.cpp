#include "engine.h"

namespace record::engine {
namespace {

const char* words_of(Cause cause) {
    switch (cause) {
    case Cause::kFull: return "диск заполнен";
    case Cause::kTooLarge: return "файл больше, чем программе разрешено записать (ulimit -f)";
    case Cause::kReadOnly: return "в базу нельзя писать";
    case Cause::kLocked: return "база занята другой программой";
    case Cause::kIo: return "ошибка чтения или записи на диске";
    case Cause::kOther: break;
    }
    return "ошибка базы";
}

}  // namespace

Failure failure(Cause cause, std::string engine_words) {
    return {cause, engine_words.empty() ? std::string(words_of(cause)) : std::move(engine_words)};
}

std::string refusal(const std::string& name, const std::string& why) { return "запись попыток " + name + ": " + why; }

Happening closing(Ending ending) {
    switch (ending) {
    case Ending::kFinished: return Happening::kFinished;
    case Ending::kTime: return Happening::kTimedOut;
    case Ending::kLeft: return Happening::kLeft;
    }
    return Happening::kLeft;
}

std::string detail_of(const Allowance& allowance) {
    std::string detail = allowance.grant == Grant::kAttempts ? "ещё попыток: " : "ещё минут: ";
    detail += std::to_string(allowance.amount);
    switch (allowance.scope) {
    case Scope::kCandidate: break;
    case Scope::kOpenAttempt: detail += ", идущей попытке"; break;
    case Scope::kNextAttempt: detail += ", следующей попытке"; break;
    case Scope::kEveryAttempt: detail += ", каждой попытке"; break;
    }
    detail += "; разрешил: " + allowance.by;
    if (!allowance.reason.empty()) detail += "; причина: " + allowance.reason;
    return detail;
}

std::optional<std::string> attempts_refused(const std::string& name, const std::string& candidate, int allowed,
                                            std::int64_t begun, std::int64_t granted) {
    const std::int64_t limit = allowed + granted;
    if (begun < limit) return std::nullopt;
    return "у кандидата " + candidate + " не осталось попыток: начато " + std::to_string(begun) + " из " +
           std::to_string(limit) + " разрешённых (запись " + name +
           "); ещё одну попытку может разрешить экзаменатор командой cstest allow";
}

}  // namespace record::engine
