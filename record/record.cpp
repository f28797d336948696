// The header's parts that are no engine's: the names of an ending, an allowance and an
// amendment,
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

const char* name_of(Change change) {
    switch (change) {
    case Change::kKey: return "key";
    case Change::kAccept: return "accept";
    case Change::kCreditAll: return "credit_all";
    case Change::kUndo: return "undo";
    }
    return "key";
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

bool read_amendments(const std::string& path, const std::string& material, std::vector<Amendment>& rows,
                     std::string& error) {
    const auto reader = engine::open_reader(path, error);
    return reader && reader->amendments(material, rows, error);
}

namespace {

// How long an examiner's write waits for a record that other programs hold, saying so
// after a moment, as a start of the test does.
Patience examiners_patience(const std::string& path, const Say& say) {
    return Patience(std::chrono::milliseconds(Writer::kStartWaitMs), [path, say] {
        say("запись попыток " + path + " занята другими программами; команда ждёт её не дольше " +
            std::to_string(Writer::kStartWaitMs / 1000) + " секунд");
    });
}

}  // namespace

bool grant(const std::string& path, const Allowance& allowance, const Say& say, std::string& error) {
    Patience patience = examiners_patience(path, say);
    error = engine::granted(path, allowance, patience);
    return error.empty();
}

Amending amend(const std::string& path, const Amendment& amendment, std::int64_t over, const Say& say,
               Amendment& latest, std::string& error) {
    Patience patience = examiners_patience(path, say);
    return engine::amended(path, amendment, over, patience, latest, error);
}

}  // namespace record
