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
    case Cause::kLost: return "нет связи с сервером базы данных";
    case Cause::kHeld: return "кандидат проходит тест в другой программе";
    case Cause::kOther: break;
    }
    return "ошибка базы";
}

}  // namespace

Failure failure(Cause cause, std::string engine_words) {
    return {cause, engine_words.empty() ? std::string(words_of(cause)) : std::move(engine_words)};
}

std::string refusal(const std::string& name, const std::string& why) { return "запись попыток " + name + ": " + why; }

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

Opening open_recorder(const std::string& name, const std::string& candidate, const std::string& material,
                      Patience& patience) {
    return on_server(name) ? postgres::open_recorder(name, candidate, material, patience)
                           : sqlite::open_recorder(name, candidate, material, patience);
}

std::unique_ptr<Reader> open_reader(const std::string& name, std::string& error) {
    return on_server(name) ? postgres::open_reader(name, error) : sqlite::open_reader(name, error);
}

}  // namespace record::engine
