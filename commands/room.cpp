#include "room.h"

#include <algorithm>
#include <ctime>
#include <tuple>
#include <map>
#include <set>

#include "format.h"

namespace commands {
namespace {

// The local calendar day of `seconds`, to tell what was closed today.
std::optional<std::tuple<int, int, int>> local_day(std::int64_t seconds) {
    const std::time_t when = static_cast<std::time_t>(seconds);
    std::tm parts{};
    if (localtime_r(&when, &parts) == nullptr) return std::nullopt;
    return std::tuple{parts.tm_year, parts.tm_mon, parts.tm_mday};
}

// The first question not answered, which is the one an open attempt shows; none when
// all are.
std::optional<int> first_unanswered(const std::vector<record::Answer>& answers) {
    std::set<int> given;
    for (const record::Answer& answer : answers) given.insert(answer.question);
    for (int question = 1; question <= format::kQuestions; ++question)
        if (!given.count(question)) return question;
    return std::nullopt;
}

}  // namespace

bool read_room(const std::string& path, std::int64_t now, Room& room, std::string& error) {
    std::vector<record::AttemptRow> attempts;
    std::set<std::string> running;
    // The locks are looked at after the attempts are read: an attempt whose program closes
    // it in between shows as away for one reading, until the next finds it closed.
    if (!record::read_live_attempts(path, attempts, running, error)) return false;
    tzset();  // localtime_r need not read the zone itself
    room.now = now;
    const auto today = local_day(now);
    std::map<std::string, int> attempts_of;  // the record gives them in the order they started
    // A candidate's program runs one attempt, their last one open: one left open before
    // it (with other questions, say) is away, whatever runs.
    std::map<std::string, std::size_t> last_open;
    for (std::size_t i = 0; i < attempts.size(); ++i)
        if (!attempts[i].ended) last_open[attempts[i].candidate] = i;
    for (std::size_t i = 0; i < attempts.size(); ++i) {
        record::AttemptRow& attempt = attempts[i];
        Seated seated;
        seated.number = ++attempts_of[attempt.candidate];
        if (attempt.ended && local_day(*attempt.ended) != today) continue;
        seated.running = running.count(attempt.candidate) > 0;
        const bool runs_it = seated.running && last_open[attempt.candidate] == i;
        seated.standing = attempt.ended ? Standing::kClosed : runs_it ? Standing::kUnderWay : Standing::kAway;
        if (!attempt.ended) seated.question = first_unanswered(attempt.answers);
        seated.seconds_used = std::max<std::int64_t>(0, attempt.ended.value_or(now) - attempt.started);
        seated.attempt = std::move(attempt);
        room.seated.push_back(std::move(seated));
    }
    return true;
}

record::Names names_of(const Seated& seated) {
    switch (seated.standing) {
    case Standing::kUnderWay: return {"open", "идёт"};
    case Standing::kAway: return {"away", "нет связи"};
    case Standing::kClosed: break;
    }
    return record::names_of(seated.attempt.ending);
}

std::string age(std::int64_t then, std::int64_t now) {
    const std::int64_t seconds = std::max<std::int64_t>(0, now - then);
    if (seconds < 60) return std::to_string(seconds) + " с";
    const std::int64_t minutes = seconds / 60;
    if (minutes < 60) return std::to_string(minutes) + " мин";
    return std::to_string(minutes / 60) + " ч " + std::to_string(minutes % 60) + " мин";
}

}  // namespace commands
