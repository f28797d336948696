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

}  // namespace record::engine
