#include "queries.h"

#include <algorithm>
#include <charconv>
#include <map>

#include "format.h"

namespace record::sql {
namespace {

using engine::Stored;
using engine::StoredAllowance;
using engine::StoredEvent;

// How many attempts the candidate $1 has begun, of any material, and how many the
// examiner has granted them: the allowances of the kind $2 (Grant::kAttempts); and how
// many of theirs are open with material other than $3, which this program cannot resume.
constexpr const char* kAttemptsPolicy =
    "SELECT (SELECT count(*) FROM attempts WHERE candidate = $1), "
    "(SELECT coalesce(sum(amount), 0) FROM allowances WHERE candidate = $1 AND kind = $2), "
    "(SELECT count(*) FROM attempts WHERE candidate = $1 AND ended IS NULL AND material != $3)";

// The candidate $1's row, made if it is missing, locked until the transaction ends: on
// a server, an attempt's beginning and a grant wait here for each other, so that
// minutes granted while an attempt begins go to that attempt alone, as the one open
// or as the next. (SQLite writes one transaction at a time already; to its rows the
// update changes nothing.)
constexpr const char* kLockCandidate =
    "INSERT INTO candidates (name) VALUES ($1) ON CONFLICT (name) DO UPDATE SET name = excluded.name";

// An allowance: the candidate, its kind, amount and scope, the attempt it belongs to
// (for the scope Scope::kOpenAttempt, else NULL), who granted it, when, why, and the
// attempt that took it for the next attempt (NULL until one has).
constexpr const char* kGrant =
    "INSERT INTO allowances (candidate, kind, amount, scope, attempt, granted_by, granted, reason, next_attempt) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)";

// Every allowance, with the columns in kGrant's order up to the reason, in the order
// they were granted.
constexpr const char* kAllowances =
    "SELECT candidate, kind, amount, scope, granted_by, granted, reason FROM allowances ORDER BY granted, id";

// An amendment of the key: the material and question, its kind, its letter (NULL but for
// a new key and a letter accepted), the amendment it undoes (NULL but for an undo), who
// amended, when, and why; the id it is given.
constexpr const char* kAmend =
    "INSERT INTO amendments (material, question, kind, letter, undoes, amended_by, amended, reason) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8) RETURNING id";

// The amendments of the material $1 (of every material where $1 is empty), of its
// question $2 (of every question where $2 is 0), in the order they were written: the
// id, then the columns in kAmend's order.
constexpr const char* kAmendments =
    "SELECT id, material, question, kind, letter, undoes, amended_by, amended, reason FROM amendments "
    "WHERE ($1 = '' OR material = $1) AND ($2 = 0 OR question = $2) ORDER BY id";

// The id of an amendment there with every column of kAmend's the same, NULLs alike.
constexpr const char* kSameAmendment =
    "SELECT id FROM amendments WHERE material = $1 AND question = $2 AND kind = $3 "
    "AND coalesce(letter, '') = coalesce($4, '') AND coalesce(undoes, 0) = coalesce($5, 0) "
    "AND amended_by = $6 AND amended = $7 AND reason = $8 ORDER BY id LIMIT 1";

// The row of the candidate $1's attempt that is open, of any material; the latest if
// there are more.
constexpr const char* kOpenAttemptOf =
    "SELECT id FROM attempts WHERE candidate = $1 AND ended IS NULL ORDER BY started DESC, id DESC LIMIT 1";

// The attempt in row $1, as the candidate $2 begins it, takes the allowances of the
// scope $3 (Scope::kNextAttempt) that no attempt has taken yet.
constexpr const char* kTakeNextAttempts =
    "UPDATE allowances SET next_attempt = $1 WHERE candidate = $2 AND scope = $3 AND next_attempt IS NULL";

// The minutes granted to the attempt in row $1.
constexpr const char* kGrantedMinutes = "SELECT minutes FROM granted_minutes WHERE attempt = $1";

// An event: the candidate, the attempt's row (or NULL), its kind, time, question (or
// NULL), machine, address and detail.
constexpr const char* kEvent =
    "INSERT INTO events (candidate, attempt, kind, happened, question, machine, address, detail) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8)";
// How many events there are the same as one, its columns given as kEvent gives them.
constexpr const char* kSameEvents =
    "SELECT count(*) FROM events WHERE candidate = $1 AND attempt IS NOT DISTINCT FROM $2 AND kind = $3 "
    "AND happened = $4 AND question IS NOT DISTINCT FROM $5 AND machine = $6 AND address = $7 AND detail = $8";
// The columns of an event as event_at() reads them, from a table named e.
constexpr const char* kEventColumns = "e.candidate, e.kind, e.happened, e.question, e.machine, e.address, e.detail";

// What the record last saw of the attempt in row $1 before its link was lost: the time
// of its last answer (its start, before the first), and the time, machine and address
// of its last event of the kinds $2 and $3 (started, resumed), NULL if it has none.
constexpr const char* kLastSeen =
    "SELECT max(a.started + coalesce(s.seconds, 0)), e.happened, e.machine, e.address "
    "FROM attempts a LEFT JOIN answers s ON s.attempt = a.id "
    "LEFT JOIN events e ON e.id = (SELECT max(id) FROM events WHERE attempt = $1 AND kind IN ($2, $3)) "
    "WHERE a.id = $1 GROUP BY a.id, e.id";

// The event `e` where attempt `a` was last started or resumed, the kinds $2 and $3: where
// it was sat.
const std::string kLastSeat =
    "LEFT JOIN events e ON e.id = (SELECT max(id) FROM events WHERE attempt = a.id AND kind IN ($2, $3)) ";

// Every attempt in the order they started: candidate, material, started, ended,
// ending, score, grade, the number its answers' orders are drawn from, its row, the
// limit in minutes ($1, the test's own, and those granted, for an attempt not closed),
// and the machine and address where it was last sat.
const std::string kAttempts =
    "SELECT a.candidate, a.material, a.started, a.ended, a.ending, a.score, a.grade, a.answer_order, a.id, "
    "coalesce(a.allowed_minutes, $1 + m.minutes), e.machine, e.address "
    "FROM attempts a JOIN granted_minutes m ON m.attempt = a.id " + kLastSeat + "ORDER BY a.started, a.id";

// The attempts of the material $1 that ran to their end, in the order they started: its
// row, candidate, started, ended, score, grade, and the machine and address where it was
// last sat.
const std::string kSittings = "SELECT a.id, a.candidate, a.started, a.ended, a.score, a.grade, e.machine, e.address "
                              "FROM attempts a " + kLastSeat +
                              "WHERE a.material = $1 AND a.ending IN ('finished', 'time') ORDER BY a.started, a.id";

// Every event in the order of their times, those of one time in the order written, as
// kEventColumns reads them, and the attempt's place among its candidate's, as
// kAttempts orders them (NULL for an event of no attempt).
const std::string kEvents =
    std::string("SELECT ") + kEventColumns +
    ", CASE WHEN a.id IS NULL THEN NULL ELSE (SELECT count(*) FROM attempts b WHERE b.candidate = a.candidate "
    "AND (b.started < a.started OR (b.started = a.started AND b.id <= a.id))) END "
    "FROM events e LEFT JOIN attempts a ON a.id = e.attempt ORDER BY e.happened, e.id";

// The answer whose question, letter, verdict and seconds stand in a row from `column` on.
Answer answer_at(const Row& row, std::size_t column) {
    const std::string letter = row.text(column + 1);
    return {static_cast<int>(row.integer(column)), letter.empty() ? '?' : letter[0], row.integer(column + 2) != 0,
            row.integer(column + 3)};
}

bool answers_of(Session& session, std::int64_t attempt, std::vector<Answer>& answers) {
    Rows rows;
    if (!session.run("SELECT question, letter, correct, seconds FROM answers WHERE attempt = $1 ORDER BY question",
                     {attempt}, &rows))
        return false;
    for (const Row& row : rows) answers.push_back(answer_at(row, 0));
    return true;
}

bool insert_answer(Session& session, std::int64_t attempt, const Answer& answer) {
    return session.run("INSERT INTO answers (attempt, question, letter, correct, seconds) VALUES ($1, $2, $3, $4, $5) "
                       "ON CONFLICT (attempt, question) DO NOTHING",
                       {attempt, std::int64_t{answer.question}, std::string(1, answer.letter),
                        std::int64_t{answer.right ? 1 : 0}, answer.seconds});
}

Value value_of(const std::optional<std::int64_t>& number) { return number ? Value(*number) : Value(); }
Value value_of(const std::optional<int>& number) { return number ? Value(std::int64_t{*number}) : Value(); }
// An unsigned number kept in the 64 bits the engines have for a signed one.
Value value_of(const std::optional<std::uint64_t>& number) {
    return number ? Value(static_cast<std::int64_t>(*number)) : Value();
}
std::optional<std::uint64_t> unsigned_at(const Row& row, std::size_t column) {
    const std::optional<std::int64_t> number = row.maybe_integer(column);
    return number ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(*number)) : std::nullopt;
}
// A number that an int holds (a question, a place in a list), or none for NULL.
std::optional<int> small_at(const Row& row, std::size_t column) {
    const std::optional<std::int64_t> number = row.maybe_integer(column);
    return number ? std::optional<int>(static_cast<int>(*number)) : std::nullopt;
}
Value value_of(const std::optional<std::string>& text) { return text ? Value(*text) : Value(); }

std::optional<Ending> ending_named(const std::optional<std::string>& name) {
    for (const Ending ending : {Ending::kFinished, Ending::kTime, Ending::kLeft})
        if (name == names_of(ending).name) return ending;
    return std::nullopt;
}

// The value of `names` that the record names `name`; the first where none is.
template <typename Named, std::size_t count>
Named named(const std::array<Named, count>& names, const std::string& name) {
    const auto found = std::find_if(names.begin(), names.end(), [&](Named each) { return name == name_of(each); });
    return found == names.end() ? names.front() : *found;
}

Happening happening_named(const std::string& name) {
    const auto found = std::find_if(kHappenings.begin(), kHappenings.end(),
                                    [&](Happening each) { return name == names_of(each).name; });
    return found == kHappenings.end() ? kHappenings.front() : *found;
}

// ---- Events --------------------------------------------------------------------

Event event_of(const Sitter& sitter, Happening happening, std::int64_t at, std::optional<int> question = std::nullopt) {
    Event event;
    event.candidate = sitter.candidate;
    event.happening = happening;
    event.at = at;
    event.question = question;
    event.seat = sitter.seat;
    return event;
}

// The event whose columns stand in a row from `column` on, as kEventColumns has them.
Event event_at(const Row& row, std::size_t column) {
    Event event;
    event.candidate = row.text(column);
    event.happening = happening_named(row.text(column + 1));
    event.at = row.integer(column + 2);
    event.question = small_at(row, column + 3);
    event.seat = {row.text(column + 4), row.text(column + 5)};
    event.detail = row.text(column + 6);
    return event;
}

// Runs `sql`, kEvent or kSameEvents, for `event` of the attempt in row `attempt`.
bool run_for_event(Session& session, const char* sql, const Event& event, std::optional<std::int64_t> attempt,
                   Rows* rows = nullptr) {
    return session.run(sql,
                       {event.candidate, value_of(attempt), std::string(names_of(event.happening).name), event.at,
                        value_of(event.question), event.seat.machine, event.seat.address, event.detail},
                       rows);
}

// Whether the record holds `event` of the attempt in row `attempt` already.
bool holds_event(Session& session, const Event& event, std::optional<std::int64_t> attempt, bool& held) {
    Rows same;
    if (!run_for_event(session, kSameEvents, event, attempt, &same) || same.empty()) return false;
    held = same[0].integer(0) > 0;
    return true;
}

// ---- The test's facts ----------------------------------------------------------

// The attempt's row, with the allowances for the candidate's next attempt it takes and
// its event; if its id is there already, that row, written before.
bool began(Session& session, const engine::Began& began, const Sitter& sitter, std::int64_t& attempt) {
    Rows made;
    if (!session.run(kLockCandidate, {sitter.candidate}) ||
        !session.run("INSERT INTO attempts (candidate, material, started, answer_order, uid) "
                     "VALUES ($1, $2, $3, $4, $5) ON CONFLICT (uid) DO NOTHING RETURNING id",
                     {sitter.candidate, sitter.material, began.started, value_of(began.answer_order), began.uid},
                     &made))
        return false;
    if (made.empty()) {
        if (!session.run("SELECT id FROM attempts WHERE uid = $1", {began.uid}, &made) || made.empty()) return false;
        attempt = made[0].integer(0);
        return true;
    }
    attempt = made[0].integer(0);
    return session.run(kTakeNextAttempts, {attempt, sitter.candidate, std::string(name_of(Scope::kNextAttempt))}) &&
           record_event(session, event_of(sitter, Happening::kStarted, began.started), attempt);
}

// The link lost before, as the record last saw the attempt (when it was last answered,
// or started or resumed, and where from), then the resumption; nothing if the same
// resumption is there already, written before.
bool resumed(Session& session, const engine::Resumed& going_on, const Sitter& sitter, std::int64_t attempt) {
    const Event resumption = event_of(sitter, Happening::kResumed, going_on.at, going_on.question);
    bool held = false;
    if (!holds_event(session, resumption, attempt, held)) return false;
    if (held) return true;
    Rows last;
    if (!session.run(kLastSeen,
                     {attempt, std::string(names_of(Happening::kStarted).name),
                      std::string(names_of(Happening::kResumed).name)},
                     &last) ||
        last.empty())
        return false;
    Event lost = event_of(sitter, Happening::kLost, last[0].integer(0));
    if (!last[0].is_null(1)) {
        lost.at = std::max(lost.at, last[0].integer(1));
        lost.seat = {last[0].text(2), last[0].text(3)};
    }
    return record_event(session, lost, attempt) && record_event(session, resumption, attempt);
}

// The attempt closed by `close`, an update that returns its row if the attempt was
// still open, and then its event; nothing if it was closed already.
bool closed(Session& session, std::string_view close, std::initializer_list<Value> values, const Event& event,
            std::int64_t attempt) {
    Rows closing;
    if (!session.run(close, values, &closing)) return false;
    return closing.empty() || record_event(session, event, attempt);
}

// ---- Allowances ----------------------------------------------------------------

// The attempt that minutes for the open attempt go to: the candidate's open one, or
// none, and the allowance is then the next attempt's.
bool place_minutes(Session& session, Allowance& allowance, std::optional<std::int64_t>& attempt) {
    if (allowance.scope != Scope::kOpenAttempt) return true;
    Rows open;
    if (!session.run(kOpenAttemptOf, {allowance.candidate}, &open)) return false;
    if (open.empty()) {
        allowance.scope = Scope::kNextAttempt;
    } else {
        attempt = open[0].integer(0);
    }
    return true;
}

bool insert_allowance(Session& session, const Allowance& allowance, std::optional<std::int64_t> attempt,
                      std::optional<std::int64_t> next_attempt) {
    return session.run(kGrant, {allowance.candidate, std::string(name_of(allowance.grant)),
                                std::int64_t{allowance.amount}, std::string(name_of(allowance.scope)),
                                value_of(attempt), allowance.by, allowance.at, allowance.reason,
                                value_of(next_attempt)});
}

// The row of the attempt with the id `uid`, if there is one.
bool row_of_uid(Session& session, const std::optional<std::string>& uid, std::optional<std::int64_t>& row) {
    if (!uid) return true;
    Rows found;
    if (!session.run("SELECT id FROM attempts WHERE uid = $1", {*uid}, &found)) return false;
    if (!found.empty()) row = found[0].integer(0);
    return true;
}

// ---- Importing -----------------------------------------------------------------

// How an attempt ended, as a row holds it: all of it is equal, or the attempts differ.
struct End {
    std::optional<std::int64_t> ended, correct, wrong, score, allowed_minutes;
    std::optional<std::string> ending, grade;
    bool operator==(const End&) const = default;
    bool open() const { return !ended; }
};

End end_of(const Stored& attempt) {
    return {attempt.ended, attempt.correct, attempt.wrong, attempt.score, attempt.allowed_minutes, attempt.ending,
            attempt.grade};
}

bool same_answer(const Answer& one, const Answer& other) {
    return one.question == other.question && one.letter == other.letter && one.right == other.right &&
           one.seconds == other.seconds;
}

// Whether `more` holds every answer of `fewer` as it is, and its end unless it is open.
bool holds(const std::vector<Answer>& more, const End& more_end, const std::vector<Answer>& fewer, const End& fewer_end) {
    const bool all_there = std::all_of(fewer.begin(), fewer.end(), [&more](const Answer& answer) {
        return std::any_of(more.begin(), more.end(), [&answer](const Answer& kept) { return same_answer(kept, answer); });
    });
    return all_there && (fewer_end.open() || fewer_end == more_end);
}

AttemptRow row_of(const Stored& attempt) {
    AttemptRow row;
    row.candidate = attempt.candidate;
    row.material = attempt.material;
    row.started = attempt.started;
    row.ended = attempt.ended;
    row.ending = ending_named(attempt.ending);
    row.answered = static_cast<int>(attempt.answers.size());
    row.right = static_cast<int>(std::count_if(attempt.answers.begin(), attempt.answers.end(),
                                               [](const Answer& answer) { return answer.right; }));
    row.wrong = row.answered - row.right;
    if (attempt.score && row.ending != Ending::kLeft) {
        row.score = static_cast<int>(*attempt.score);
        row.grade = attempt.grade.value_or("");
    }
    if (attempt.allowed_minutes) row.allowed_minutes = static_cast<int>(*attempt.allowed_minutes);
    return row;
}

bool insert_whole(Session& session, const Stored& attempt) {
    std::int64_t number = 0;
    Rows made;
    if (!candidate_number(session, attempt.candidate, number) ||
        !session.run("INSERT INTO attempts (candidate, material, started, ended, ending, correct, wrong, score, grade, "
                     "answer_order, uid, allowed_minutes) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12) "
                     "RETURNING id",
                     {attempt.candidate, attempt.material, attempt.started, value_of(attempt.ended),
                      value_of(attempt.ending), value_of(attempt.correct), value_of(attempt.wrong),
                      value_of(attempt.score), value_of(attempt.grade), value_of(attempt.answer_order), attempt.uid,
                      value_of(attempt.allowed_minutes)},
                     &made) ||
        made.empty())
        return false;
    for (const Answer& answer : attempt.answers)
        if (!insert_answer(session, made[0].integer(0), answer)) return false;
    return true;
}

// The answers and the end that the attempt there lacks, added to it.
bool extend(Session& session, std::int64_t row, const Stored& attempt, const std::vector<Answer>& there, const End& end) {
    for (const Answer& answer : attempt.answers) {
        const bool known = std::any_of(there.begin(), there.end(),
                                       [&answer](const Answer& kept) { return kept.question == answer.question; });
        if (!known && !insert_answer(session, row, answer)) return false;
    }
    if (!end.open() || end_of(attempt).open()) return true;
    return session.run("UPDATE attempts SET ended = $1, ending = $2, correct = $3, wrong = $4, score = $5, grade = $6, "
                       "allowed_minutes = $7 WHERE id = $8",
                       {value_of(attempt.ended), value_of(attempt.ending), value_of(attempt.correct),
                        value_of(attempt.wrong), value_of(attempt.score), value_of(attempt.grade),
                        value_of(attempt.allowed_minutes), row});
}

bool read_stored(Session& session, std::vector<Stored>& attempts) {
    Rows found;
    if (!session.run("SELECT id, uid, candidate, material, started, ended, ending, correct, wrong, score, grade, "
                     "answer_order, allowed_minutes FROM attempts ORDER BY started, id",
                     {}, &found))
        return false;
    for (const Row& row : found) {
        Stored attempt{row.text(1),           row.text(2),           row.text(3),          row.integer(4),
                       row.maybe_integer(5),  row.maybe_integer(7),  row.maybe_integer(8), row.maybe_integer(9),
                       row.maybe_integer(11), row.maybe_integer(12), row.maybe_text(6),    row.maybe_text(10),
                       {}};
        if (!answers_of(session, row.integer(0), attempt.answers)) return false;
        attempts.push_back(std::move(attempt));
    }
    return true;
}

bool read_stored_allowances(Session& session, std::vector<StoredAllowance>& allowances) {
    Rows found;
    if (!session.run("SELECT g.candidate, g.kind, g.amount, g.scope, g.granted_by, g.granted, g.reason, a.uid, n.uid "
                     "FROM allowances g LEFT JOIN attempts a ON a.id = g.attempt "
                     "LEFT JOIN attempts n ON n.id = g.next_attempt ORDER BY g.granted, g.id",
                     {}, &found))
        return false;
    for (const Row& row : found)
        allowances.push_back({{row.text(0), named(kGrants, row.text(1)), static_cast<int>(row.integer(2)),
                               named(kScopes, row.text(3)), row.text(4), row.integer(5), row.text(6)},
                              row.maybe_text(7),
                              row.maybe_text(8)});
    return true;
}

// Runs `sql`, whose parameters are kAmend's, with the amendment's columns.
bool run_with_columns(Session& session, const char* sql, const Amendment& amendment, Rows& rows) {
    return session.run(sql,
                       {amendment.material, std::int64_t{amendment.question}, std::string(name_of(amendment.change)),
                        amendment.letter != 0 ? Value(std::string(1, amendment.letter)) : Value(),
                        amendment.undoes != 0 ? Value(amendment.undoes) : Value(), amendment.by, amendment.at,
                        amendment.reason},
                       &rows);
}

bool amendments_of(Session& session, const std::string& material, int question, std::vector<Amendment>& rows) {
    Rows found;
    if (!session.run(kAmendments, {material, std::int64_t{question}}, &found)) return false;
    for (const Row& row : found) {
        const std::string letter = row.text(4);
        rows.push_back({row.integer(0), row.text(1), static_cast<int>(row.integer(2)), named(kChanges, row.text(3)),
                        letter.empty() ? '\0' : letter[0], row.integer(5), row.text(6), row.integer(7), row.text(8)});
    }
    return true;
}

}  // namespace

std::int64_t Row::integer(std::size_t column) const { return maybe_integer(column).value_or(0); }

std::optional<std::int64_t> Row::maybe_integer(std::size_t column) const {
    const std::optional<std::string>& text = columns.at(column);
    if (!text) return std::nullopt;
    std::int64_t value = 0;
    std::from_chars(text->data(), text->data() + text->size(), value);
    return value;
}

bool candidate_number(Session& session, const std::string& candidate, std::int64_t& number) {
    Rows found;
    if (!session.run("INSERT INTO candidates (name) VALUES ($1) ON CONFLICT (name) DO NOTHING", {candidate}) ||
        !session.run("SELECT id FROM candidates WHERE name = $1", {candidate}, &found) || found.empty())
        return false;
    number = found[0].integer(0);
    return true;
}

bool open_attempt(Session& session, const std::string& candidate, const std::string& material,
                  std::optional<engine::Found>& found) {
    Rows rows;
    if (!session.run("SELECT id, uid, started, answer_order FROM attempts WHERE candidate = $1 AND material = $2 "
                     "AND ended IS NULL ORDER BY started DESC, id DESC LIMIT 1",
                     {candidate, material}, &rows))
        return false;
    if (rows.empty()) return true;
    found = engine::Found{rows[0].integer(0), rows[0].text(1), {rows[0].integer(2), {}, unsigned_at(rows[0], 3)}};
    return answers_of(session, found->row, found->attempt.answers);
}

bool apply(Session& session, const engine::Fact& fact, const Sitter& sitter, std::int64_t& attempt) {
    if (const auto* begun = std::get_if<engine::Began>(&fact)) return began(session, *begun, sitter, attempt);
    if (const auto* going_on = std::get_if<engine::Resumed>(&fact)) return resumed(session, *going_on, sitter, attempt);
    if (const auto* answer = std::get_if<Answer>(&fact)) return insert_answer(session, attempt, *answer);
    // The limit an attempt is closed with is the record's, in the closing transaction:
    // minutes granted since the program last read them count too.
    if (const auto* left = std::get_if<engine::Left>(&fact)) {
        return closed(session,
                      "UPDATE attempts SET ended = $1, ending = $2, allowed_minutes = $3 + "
                      "(SELECT minutes FROM granted_minutes WHERE attempt = $4) "
                      "WHERE id = $4 AND ended IS NULL RETURNING id",
                      {left->at, std::string(names_of(Ending::kLeft).name), std::int64_t{format::kMinutes}, attempt},
                      event_of(sitter, engine::closing(Ending::kLeft), left->at), attempt);
    }
    const engine::Ended& ended = std::get<engine::Ended>(fact);
    return closed(session,
                  "UPDATE attempts SET ended = $1, ending = $2, correct = $3, wrong = $4, score = $5, grade = $6, "
                  "allowed_minutes = $7 + (SELECT minutes FROM granted_minutes WHERE attempt = $8) "
                  "WHERE id = $8 AND ended IS NULL RETURNING id",
                  {ended.at, std::string(names_of(ended.ending).name), std::int64_t{ended.right},
                   std::int64_t{ended.wrong}, std::int64_t{ended.score}, ended.grade, std::int64_t{format::kMinutes},
                   attempt},
                  event_of(sitter, engine::closing(ended.ending), ended.at), attempt);
}

bool refusal_noted(Session& session, const Sitter& sitter, std::int64_t at) {
    std::optional<engine::Found> theirs;
    return open_attempt(session, sitter.candidate, sitter.material, theirs) &&
           record_event(session, event_of(sitter, Happening::kRefused, at),
                        theirs ? std::optional<std::int64_t>(theirs->row) : std::nullopt);
}

bool granted_minutes(Session& session, std::int64_t attempt, int& minutes) {
    Rows found;
    if (!session.run(kGrantedMinutes, {attempt}, &found) || found.empty()) return false;
    minutes = static_cast<int>(found[0].integer(0));
    return true;
}

bool used_up(Session& session, const std::string& name, const Sitter& sitter, int allowed,
             std::optional<std::string>& refusal) {
    Rows counted;
    if (!session.run(kAttemptsPolicy, {sitter.candidate, std::string(name_of(Grant::kAttempts)), sitter.material},
                     &counted) ||
        counted.empty())
        return false;
    refusal = engine::attempts_refused(name, sitter.candidate, allowed, counted[0].integer(0), counted[0].integer(1),
                                       counted[0].integer(2) > 0);
    return true;
}

std::optional<engine::Opening> held_to_the_policy(const std::optional<engine::Found>& open, Session& session,
                                                  const std::string& name, const Sitter& sitter,
                                                  std::optional<int> allowed) {
    if (open || !allowed) return std::nullopt;
    std::optional<std::string> refusal;
    engine::Opening refused;
    if (!used_up(session, name, sitter, *allowed, refusal)) {
        refused.refused = engine::Opening::Refused::kUnusable;
        refused.error = engine::refusal(shown(name), session.failed().words);
        return refused;
    }
    if (!refusal) return std::nullopt;
    refused.refused = engine::Opening::Refused::kUsedUp;
    refused.error = std::move(*refusal);
    return refused;
}

bool grant(Session& session, Allowance& allowance, const Seat& seat) {
    std::optional<std::int64_t> attempt;
    if (!session.run(kLockCandidate, {allowance.candidate}) || !place_minutes(session, allowance, attempt)) return false;
    Event event;
    event.candidate = allowance.candidate;
    event.happening = Happening::kAllowance;
    event.at = allowance.at;
    event.seat = seat;
    event.detail = engine::detail_of(allowance);
    return insert_allowance(session, allowance, attempt, std::nullopt) && record_event(session, event, attempt);
}

bool record_event(Session& session, const Event& event, std::optional<std::int64_t> attempt) {
    return run_for_event(session, kEvent, event, attempt);
}

bool import(Session& session, const StoredAllowance& stored, Imported& imported) {
    const Allowance& allowance = stored.allowance;
    std::optional<std::int64_t> attempt, next_attempt;
    Rows same;
    if (!row_of_uid(session, stored.attempt, attempt) || !row_of_uid(session, stored.next_attempt, next_attempt) ||
        !session.run("SELECT id, next_attempt FROM allowances WHERE candidate = $1 AND kind = $2 AND amount = $3 "
                     "AND scope = $4 AND attempt IS NOT DISTINCT FROM $5 AND granted_by = $6 AND granted = $7 "
                     "AND reason = $8",
                     {allowance.candidate, std::string(name_of(allowance.grant)), std::int64_t{allowance.amount},
                      std::string(name_of(allowance.scope)), value_of(attempt), allowance.by, allowance.at,
                      allowance.reason},
                     &same))
        return false;
    if (same.empty()) {
        ++imported.allowances;
        return insert_allowance(session, allowance, attempt, next_attempt);
    }
    if (!next_attempt || !same[0].is_null(1)) return true;
    return session.run("UPDATE allowances SET next_attempt = $1 WHERE id = $2", {*next_attempt, same[0].integer(0)});
}

bool import(Session& session, const StoredEvent& stored, Imported& imported) {
    std::optional<std::int64_t> attempt;
    bool held = false;
    if (!row_of_uid(session, stored.attempt, attempt) || !holds_event(session, stored.event, attempt, held)) return false;
    if (held) return true;
    ++imported.events;
    return record_event(session, stored.event, attempt);
}

bool amend(Session& session, const Amendment& amendment, std::int64_t over, const Event& event, bool& overtaken,
           std::optional<Amendment>& latest) {
    std::vector<Amendment> before;
    if (!amendments_of(session, amendment.material, amendment.question, before)) return false;
    overtaken = (before.empty() ? 0 : before.back().id) != over;
    if (overtaken) {
        if (!before.empty()) latest = before.back();
        return true;
    }
    Rows made;
    return run_with_columns(session, kAmend, amendment, made) && record_event(session, event, std::nullopt);
}

bool import(Session& session, const Amendment& amendment, std::int64_t& id_there, Imported& imported) {
    Rows same;
    if (!run_with_columns(session, kSameAmendment, amendment, same)) return false;
    if (same.empty()) {
        ++imported.amendments;
        if (!run_with_columns(session, kAmend, amendment, same) || same.empty()) return false;
    }
    id_there = same[0].integer(0);
    return true;
}

bool import(Session& session, const Stored& attempt, Imported& imported) {
    Rows rows;
    if (!session.run("SELECT id, ended, ending, correct, wrong, score, grade, allowed_minutes FROM attempts "
                     "WHERE uid = $1",
                     {attempt.uid}, &rows))
        return false;
    if (rows.empty()) {
        ++imported.added;
        return insert_whole(session, attempt);
    }
    const Row& row = rows[0];
    const End end{row.maybe_integer(1), row.maybe_integer(3), row.maybe_integer(4), row.maybe_integer(5),
                  row.maybe_integer(7), row.maybe_text(2),    row.maybe_text(6)};
    std::vector<Answer> there;
    if (!answers_of(session, row.integer(0), there)) return false;
    if (holds(there, end, attempt.answers, end_of(attempt))) {
        ++imported.present;
        return true;
    }
    if (!holds(attempt.answers, end_of(attempt), there, end)) {
        imported.conflicting.push_back(row_of(attempt));
        return true;
    }
    ++imported.extended;
    return extend(session, row.integer(0), attempt, there, end);
}

bool read_attempts(Session& session, std::vector<AttemptRow>& rows) {
    // Every answer in one statement, rather than a round trip to a server for each
    // attempt's; an attempt's counts are of the answers read, whatever is written
    // between the two statements.
    Rows found, given;
    if (!session.run("SELECT attempt, question, letter, correct, seconds FROM answers ORDER BY attempt, question", {},
                     &given))
        return false;
    std::map<std::int64_t, std::vector<Answer>> answers;
    for (const Row& answer : given) answers[answer.integer(0)].push_back(answer_at(answer, 1));
    if (!session.run(kAttempts,
                     {std::int64_t{format::kMinutes}, std::string(names_of(Happening::kStarted).name),
                      std::string(names_of(Happening::kResumed).name)},
                     &found))
        return false;
    for (const Row& attempt : found) {
        AttemptRow row;
        row.candidate = attempt.text(0);
        row.material = attempt.text(1);
        row.started = attempt.integer(2);
        row.ended = attempt.maybe_integer(3);
        row.ending = ending_named(attempt.maybe_text(4));
        if (!attempt.is_null(5) && row.ending != Ending::kLeft) {
            row.score = static_cast<int>(attempt.integer(5));
            row.grade = attempt.text(6);
        }
        row.answer_order = unsigned_at(attempt, 7);
        row.answers = std::move(answers[attempt.integer(8)]);
        row.answered = static_cast<int>(row.answers.size());
        row.right = static_cast<int>(
            std::count_if(row.answers.begin(), row.answers.end(), [](const Answer& answer) { return answer.right; }));
        row.wrong = row.answered - row.right;
        const auto last = std::max_element(row.answers.begin(), row.answers.end(),
                                           [](const Answer& one, const Answer& other) { return one.seconds < other.seconds; });
        if (last != row.answers.end()) row.last_answer = row.started + last->seconds;
        row.allowed_minutes = static_cast<int>(attempt.integer(9));
        row.seat = {attempt.text(10), attempt.text(11)};
        rows.push_back(std::move(row));
    }
    return true;
}

bool read_answers(Session& session, std::vector<AnswerRow>& rows) {
    Rows found;
    if (!session.run("SELECT a.candidate, a.material, a.started, s.question, s.letter, s.correct, s.seconds "
                     "FROM answers s JOIN attempts a ON s.attempt = a.id ORDER BY a.started, a.id, s.question",
                     {}, &found))
        return false;
    for (const Row& row : found) rows.push_back({row.text(0), row.text(1), row.integer(2), answer_at(row, 3)});
    return true;
}

bool read_sittings(Session& session, const std::string& material, std::vector<Sitting>& rows, int& elsewhere) {
    Rows found, others;
    if (!session.run(kSittings,
                     {material, std::string(names_of(Happening::kStarted).name),
                      std::string(names_of(Happening::kResumed).name)},
                     &found))
        return false;
    for (const Row& row : found) {
        Sitting sitting{row.text(1),   row.integer(2), row.integer(3), static_cast<int>(row.integer(4)),
                        row.text(5),   {},             {row.text(6), row.text(7)}};
        if (!answers_of(session, row.integer(0), sitting.answers)) return false;
        rows.push_back(std::move(sitting));
    }
    if (!session.run("SELECT count(*) FROM attempts WHERE material != $1 AND ending IN ('finished', 'time')", {material},
                     &others))
        return false;
    elsewhere = others.empty() ? 0 : static_cast<int>(others[0].integer(0));
    return true;
}

bool read_allowances(Session& session, std::vector<Allowance>& rows) {
    Rows found;
    if (!session.run(kAllowances, {}, &found)) return false;
    for (const Row& row : found)
        rows.push_back({row.text(0), named(kGrants, row.text(1)), static_cast<int>(row.integer(2)),
                        named(kScopes, row.text(3)), row.text(4), row.integer(5), row.text(6)});
    return true;
}

bool read_amendments(Session& session, const std::string& material, std::vector<Amendment>& rows) {
    return amendments_of(session, material, 0, rows);
}

bool read_candidates(Session& session, std::map<std::int64_t, std::string>& names) {
    Rows found;
    if (!session.run("SELECT id, name FROM candidates", {}, &found)) return false;
    for (const Row& row : found) names[row.integer(0)] = row.text(1);
    return true;
}

bool read_events(Session& session, std::vector<Event>& rows) {
    Rows found;
    if (!session.run(kEvents, {}, &found)) return false;
    for (const Row& row : found) {
        Event event = event_at(row, 0);
        event.attempt = small_at(row, 7);
        rows.push_back(std::move(event));
    }
    return true;
}

bool read_contents(Session& session, engine::Contents& contents) {
    Rows events;
    if (!read_stored(session, contents.attempts) || !read_stored_allowances(session, contents.allowances) ||
        !read_amendments(session, "", contents.amendments) ||
        !session.run(std::string("SELECT ") + kEventColumns +
                         ", a.uid FROM events e LEFT JOIN attempts a ON a.id = e.attempt ORDER BY e.id",
                     {}, &events))
        return false;
    for (const Row& event : events) contents.events.push_back({event_at(event, 0), event.maybe_text(7)});
    return true;
}

}  // namespace record::sql

namespace record::engine {

Reader::Reader(std::string name, std::unique_ptr<sql::Session> session, LocksHeld locks_held)
    : name_(std::move(name)), session_(std::move(session)), locks_held_(std::move(locks_held)) {}
Reader::~Reader() = default;

bool Reader::failed(std::string& error) const {
    error = refusal(shown(name_), session_->failed().words);
    return false;
}

bool Reader::attempts(std::vector<AttemptRow>& rows, std::string& error) {
    return !session_ || sql::read_attempts(*session_, rows) || failed(error);
}

bool Reader::answers(std::vector<AnswerRow>& rows, std::string& error) {
    return !session_ || sql::read_answers(*session_, rows) || failed(error);
}

bool Reader::sittings(const std::string& material, std::vector<Sitting>& rows, int& elsewhere, std::string& error) {
    elsewhere = 0;
    return !session_ || sql::read_sittings(*session_, material, rows, elsewhere) || failed(error);
}

bool Reader::allowances(std::vector<Allowance>& rows, std::string& error) {
    return !session_ || sql::read_allowances(*session_, rows) || failed(error);
}

bool Reader::amendments(const std::string& material, std::vector<Amendment>& rows, std::string& error) {
    return !session_ || sql::read_amendments(*session_, material, rows) || failed(error);
}

bool Reader::events(std::vector<Event>& rows, std::string& error) {
    return !session_ || sql::read_events(*session_, rows) || failed(error);
}

bool Reader::running(std::set<std::string>& candidates, std::string& error) {
    std::map<std::int64_t, std::string> names;
    if (session_ && !sql::read_candidates(*session_, names)) return failed(error);
    std::vector<std::int64_t> numbers;
    for (const auto& [number, name] : names) numbers.push_back(number);
    std::set<std::int64_t> held;
    Failure why;
    if (!locks_held_(numbers, held, why)) {
        error = refusal(shown(name_), why.words);
        return false;
    }
    // Only the candidates asked about count: a server may hold other locks of ours.
    for (const std::int64_t number : held)
        if (const auto found = names.find(number); found != names.end()) candidates.insert(found->second);
    return true;
}

bool Reader::contents(Contents& contents, std::string& error) {
    return !session_ || sql::read_contents(*session_, contents) || failed(error);
}

}  // namespace record::engine
