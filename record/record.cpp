// The header's parts that are no engine's: the names of an ending and of an allowance,
// where the default record lives, how a record's name is read and shown, the
// examiner's reading and granting, which the engine of the record does, and an import
// from one record into another.
#include "record.h"

#include <cstdlib>
#include <optional>
#include <string_view>

#include "engine.h"

namespace record {

EndingNames names_of(std::optional<Ending> ending) {
    if (!ending) return {"open", "идёт"};
    switch (*ending) {
    case Ending::kFinished: return {"finished", "закончена"};
    case Ending::kTime: return {"time", "по времени"};
    case Ending::kLeft: return {"left", "прервана"};
    }
    return {"open", "идёт"};
}

const char* name_of(Grant grant) {
    switch (grant) {
    case Grant::kAttempts: return "attempts";
    case Grant::kMinutes: return "minutes";
    }
    return "attempts";
}

const char* name_of(Scope scope) {
    switch (scope) {
    case Scope::kCandidate: return "candidate";
    case Scope::kOpenAttempt: return "open";
    case Scope::kNextAttempt: return "next";
    case Scope::kEveryAttempt: return "every";
    }
    return "candidate";
}

std::string default_path() {
    const char* state = std::getenv("XDG_STATE_HOME");
    // A relative value is to be ignored, as if it were unset.
    if (state != nullptr && state[0] == '/') return std::string(state) + "/cstest/attempts.db";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/state/cstest/attempts.db";
    return {};
}

namespace {

constexpr std::string_view kSchemes[] = {"postgresql://", "postgres://"};
constexpr const char* kMask = "***";

// Where the scheme of a URI ends, or npos for a file path.
std::size_t after_scheme(const std::string& name) {
    for (const std::string_view scheme : kSchemes)
        if (name.rfind(scheme, 0) == 0) return scheme.size();
    return std::string::npos;
}

// The password of the user part, which ends, as libpq reads it, at the first @ before
// any /.
std::optional<Place> user_password(const std::string& uri, std::size_t from) {
    const std::size_t end = uri.find_first_of("@/", from);
    if (end == std::string::npos || uri[end] != '@') return std::nullopt;
    const std::size_t colon = uri.find(':', from);
    if (colon >= end) return std::nullopt;
    return Place{colon + 1, end - colon - 1};
}

// The value of every password parameter.
void parameter_passwords(const std::string& uri, std::vector<Place>& places) {
    constexpr std::string_view kKey = "password=";
    for (std::size_t at = uri.find('?'); at != std::string::npos && at < uri.size(); at = uri.find('&', at + 1)) {
        if (uri.compare(at + 1, kKey.size(), kKey) != 0) continue;
        const std::size_t value = at + 1 + kKey.size();
        const std::size_t end = uri.find('&', value);
        places.push_back({value, (end == std::string::npos ? uri.size() : end) - value});
    }
}

}  // namespace

bool on_server(const std::string& name) { return after_scheme(name) != std::string::npos; }

std::vector<Place> password_places(const std::string& name) {
    std::vector<Place> places;
    const std::size_t from = after_scheme(name);
    if (from == std::string::npos) return places;
    if (const std::optional<Place> user = user_password(name, from)) places.push_back(*user);
    parameter_passwords(name, places);
    return places;
}

std::string shown(const std::string& name) {
    std::string masked = name;
    const std::vector<Place> places = password_places(name);
    for (auto place = places.rbegin(); place != places.rend(); ++place) masked.replace(place->first, place->second, kMask);
    return masked;
}

bool read_attempts(const std::string& path, std::vector<AttemptRow>& rows, std::string& error) {
    const auto reader = engine::open_reader(path, error);
    return reader && reader->attempts(rows, error);
}

bool read_answers(const std::string& path, std::vector<AnswerRow>& rows, std::string& error) {
    const auto reader = engine::open_reader(path, error);
    return reader && reader->answers(rows, error);
}

bool read_sittings(const std::string& path, const std::string& material, std::vector<Sitting>& rows, int& elsewhere,
                   std::string& error) {
    const auto reader = engine::open_reader(path, error);
    return reader && reader->sittings(material, rows, elsewhere, error);
}

bool read_allowances(const std::string& path, std::vector<Allowance>& rows, std::string& error) {
    const auto reader = engine::open_reader(path, error);
    return reader && reader->allowances(rows, error);
}

bool grant(const std::string& path, const Allowance& allowance, const Say& say, std::string& error) {
    Patience patience(std::chrono::milliseconds(Writer::kStartWaitMs), [&] {
        say("запись попыток " + shown(path) + " занята другими программами; команда ждёт её не дольше " +
            std::to_string(Writer::kStartWaitMs / 1000) + " секунд");
    });
    error = engine::granted(path, allowance, patience);
    return error.empty();
}

bool import_attempts(const std::string& from, const std::string& to, const Say& say, Imported& imported,
                     std::string& error) {
    std::vector<engine::Stored> attempts;
    std::vector<Allowance> allowances;
    const auto reader = engine::open_reader(from, error);
    if (!reader || !reader->stored(attempts, error) || !reader->allowances(allowances, error)) return false;
    Patience opening_wait(std::chrono::milliseconds(Writer::kStartWaitMs), [&] {
        say("запись попыток " + shown(to) + " занята другими программами; команда ждёт её не дольше " +
            std::to_string(Writer::kStartWaitMs / 1000) + " секунд");
    });
    engine::Opening opening = engine::open_recorder(to, "", "", std::nullopt, opening_wait);
    if (!opening.recorder) {
        error = opening.error;
        return false;
    }
    for (const engine::Stored& attempt : attempts) {
        Patience patience{std::chrono::milliseconds(Writer::kEndWaitMs)};
        if (const std::optional<engine::Failure> failed = opening.recorder->import(attempt, imported, patience)) {
            error = engine::refusal(shown(to), failed->words);
            return false;
        }
    }
    for (const Allowance& allowance : allowances) {
        Patience patience{std::chrono::milliseconds(Writer::kEndWaitMs)};
        if (const std::optional<engine::Failure> failed = opening.recorder->import(allowance, imported, patience)) {
            error = engine::refusal(shown(to), failed->words);
            return false;
        }
    }
    return true;
}

}  // namespace record
