// The header's parts that are no engine's: the names of an ending and of an allowance,
// where the default record lives, and the examiner's reading and granting, which the
// engine of the record does.
#include "record.h"

#include <cstdlib>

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
        say("запись попыток " + path + " занята другими программами; команда ждёт её не дольше " +
            std::to_string(Writer::kStartWaitMs / 1000) + " секунд");
    });
    error = engine::granted(path, allowance, patience);
    return error.empty();
}

}  // namespace record
