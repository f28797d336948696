// The header's parts that are no engine's: the names of an ending, an allowance and an
// event, where the default record lives, where the program runs, and the examiner's
// reading and writing, which the engine of the record does.
#include "record.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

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

namespace {

// What an examiner's command waits by for a record that other programs hold.
Patience command_patience(const std::string& path, const Say& say) {
    return Patience(std::chrono::milliseconds(Writer::kStartWaitMs), [path, say] {
        say("запись попыток " + path + " занята другими программами; команда ждёт её не дольше " +
            std::to_string(Writer::kStartWaitMs / 1000) + " секунд");
    });
}

}  // namespace

bool grant(const std::string& path, Allowance& allowance, const Seat& seat, const Say& say, std::string& error) {
    Patience patience = command_patience(path, say);
    error = engine::granted(path, allowance, seat, patience);
    return error.empty();
}

bool record_event(const std::string& path, const Event& event, const Say& say, std::string& error) {
    Patience patience = command_patience(path, say);
    error = engine::noted(path, event, patience);
    return error.empty();
}

}  // namespace record
