// The room as the record shows it now: an attempt a line, each that is not closed and
// each closed today, with whether a program runs for its candidate. What `cstest
// status` lists and its live view (--watch) draws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "record.h"

namespace commands {

// What an attempt is now: under way with its program running, open with no program
// (its link lost: "away"), or closed (record::Ending).
enum class Standing { kUnderWay, kAway, kClosed };

// The minutes left under which an open attempt is near its limit.
inline constexpr int kNearLimitMinutes = 10;

struct Seated {
    record::AttemptRow attempt;
    int number = 0;        // the attempt's place among its candidate's, from 1, as `results` numbers them
    bool running = false;  // a program runs for the candidate now
    Standing standing = Standing::kUnderWay;
    std::optional<int> question;  // of an open attempt: the first unanswered, the one on screen
    std::int64_t seconds_used = 0;  // from its start to now, or to its end

    int minutes_used() const { return static_cast<int>(seconds_used / 60); }
    bool open() const { return standing != Standing::kClosed; }
    // An open attempt with less than kNearLimitMinutes left (or none).
    bool near_limit() const { return open() && attempt.allowed_minutes * 60 - seconds_used < kNearLimitMinutes * 60; }
};

// Where the record stood at `now` (calendar seconds), whose local date is "today".
struct Room {
    std::int64_t now = 0;
    std::vector<Seated> seated;
};

// The room of the record `path` at `now`; false with `error` if it cannot be read.
bool read_room(const std::string& path, std::int64_t now, Room& room, std::string& error);

// What a standing is called: in CSV ("open", "away", or the ending's name) and on a
// terminal, in Russian.
record::Names names_of(const Seated& seated);

// The time from `then` to `now` as a terminal shows an age: "40 с", "12 мин", "3 ч 5 мин".
std::string age(std::int64_t then, std::int64_t now);

}  // namespace commands
