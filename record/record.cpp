// The header's parts that are no engine's: the names of an ending, an allowance and an
// event and an amendment, where the default record lives, where the program runs, how a
// record's name is read and shown, the examiner's reading and writing (granting,
// amending, an event), which the engine of the record does, and an import from one
// record into another.
#include "record.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>
#include <set>
#include <optional>
#include <string_view>

#include "engine.h"

namespace record {

Names names_of(std::optional<Ending> ending) {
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

const char* name_of(Change change) {
    switch (change) {
    case Change::kKey: return "key";
    case Change::kAccept: return "accept";
    case Change::kCreditAll: return "credit_all";
    case Change::kUndo: return "undo";
    }
    return "key";
}

Names names_of(Happening happening) {
    switch (happening) {
    case Happening::kStarted: return {"started", "начата"};
    case Happening::kResumed: return {"resumed", "продолжена"};
    case Happening::kLost: return {"lost", "связь потеряна"};
    case Happening::kLeft: return {"left", "прервана (Esc)"};
    case Happening::kFinished: return {"finished", "закончена"};
    case Happening::kTimedOut: return {"time", "закончена по времени"};
    case Happening::kRefused: return {"refused", "отказ второй программе"};
    case Happening::kAllowance: return {"allowance", "разрешение"};
    case Happening::kAmended: return {"amended", "ключ изменён"};
    }
    return {"started", "начата"};
}

Seat this_seat() {
    Seat seat;
    char machine[HOST_NAME_MAX + 1] = {};
    if (gethostname(machine, sizeof machine - 1) == 0) seat.machine = machine;
    // "client-address client-port server-address server-port", as the SSH server sets it.
    if (const char* connection = std::getenv("SSH_CONNECTION")) {
        const std::string words = connection;
        seat.address = words.substr(0, words.find(' '));
    }
    return seat;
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

bool read_events(const std::string& path, std::vector<Event>& rows, std::string& error) {
    const auto reader = engine::open_reader(path, error);
    return reader && reader->events(rows, error);
}

bool read_live_attempts(const std::string& path, std::vector<AttemptRow>& rows, std::set<std::string>& running,
                        std::string& error) {
    const auto reader = engine::open_reader(path, error);
    return reader && reader->attempts(rows, error) && reader->running(running, error);
}

bool read_amendments(const std::string& path, const std::string& material, std::vector<Amendment>& rows,
                     std::string& error) {
    const auto reader = engine::open_reader(path, error);
    return reader && reader->amendments(material, rows, error);
}

namespace {

// How long an examiner's command waits for a record that other programs hold, saying so
// after a moment, as a start of the test does.
Patience examiners_patience(const std::string& path, const Say& say) {
    return Patience(std::chrono::milliseconds(Writer::kStartWaitMs), [path, say] {
        say("запись попыток " + shown(path) + " занята другими программами; команда ждёт её не дольше " +
            std::to_string(Writer::kStartWaitMs / 1000) + " секунд");
    });
}

}  // namespace

bool grant(const std::string& path, Allowance& allowance, const Seat& seat, const Say& say, std::string& error) {
    Patience patience = examiners_patience(path, say);
    error = engine::granted(path, allowance, seat, patience);
    return error.empty();
}

bool record_event(const std::string& path, const Event& event, const Say& say, std::string& error) {
    Patience patience = examiners_patience(path, say);
    error = engine::noted(path, event, patience);
    return error.empty();
}

Amending amend(const std::string& path, const Amendment& amendment, std::int64_t over, const Event& event,
               const Say& say, std::optional<Amendment>& latest, std::string& error) {
    Patience patience = examiners_patience(path, say);
    return engine::amended(path, amendment, over, event, patience, latest, error);
}

namespace {

// Copies each of `rows` in with `copy(row, patience)`, a transaction each; false with
// `error` naming the record `to` at the first that fails.
template <typename Row, typename Copy>
bool copied(const std::vector<Row>& rows, const std::string& to, std::string& error, const Copy& copy) {
    for (const Row& row : rows) {
        Patience patience{std::chrono::milliseconds(Writer::kEndWaitMs)};
        if (const std::optional<engine::Failure> failed = copy(row, patience)) {
            error = engine::refusal(shown(to), failed->words);
            return false;
        }
    }
    return true;
}

}  // namespace

// The attempts first: the allowances and events that name them find them there. The
// events go in the order they were written, so that those of one second keep it; those
// of an attempt that differs from the one there stay out with it.
bool import_attempts(const std::string& from, const std::string& to, const Say& say, Imported& imported,
                     std::string& error) {
    engine::Contents contents;
    const auto reader = engine::open_reader(from, error);
    if (!reader || !reader->contents(contents, error)) return false;
    Patience opening_wait = examiners_patience(to, say);
    engine::Opening opening = engine::open_recorder(to, "", "", std::nullopt, {}, opening_wait);
    if (!opening.recorder) {
        error = opening.error;
        return false;
    }
    engine::Recorder& recorder = *opening.recorder;
    std::set<std::string> differing;  // the attempts' ids
    // An undo names the amendment it takes back by that one's id, which is another there.
    std::map<std::int64_t, std::int64_t> ids_there;
    const auto row_copied = [&](const auto& row, Patience& patience) { return recorder.import(row, imported, patience); };
    return copied(contents.attempts, to, error,
                  [&](const engine::Stored& attempt, Patience& patience) {
                      const std::size_t before = imported.conflicting.size();
                      std::optional<engine::Failure> failed = recorder.import(attempt, imported, patience);
                      if (imported.conflicting.size() > before) differing.insert(attempt.uid);
                      return failed;
                  }) &&
           copied(contents.allowances, to, error, row_copied) &&
           copied(contents.amendments, to, error,
                  [&](Amendment amendment, Patience& patience) {
                      if (amendment.undoes != 0) amendment.undoes = ids_there[amendment.undoes];
                      std::int64_t there = 0;
                      std::optional<engine::Failure> failed = recorder.import(amendment, there, imported, patience);
                      if (!failed) ids_there[amendment.id] = there;
                      return failed;
                  }) &&
           copied(contents.events, to, error, [&](const engine::StoredEvent& event, Patience& patience) {
               const bool left_out = event.attempt && differing.count(*event.attempt) > 0;
               return left_out ? std::nullopt : recorder.import(event, imported, patience);
           });
}

}  // namespace record
