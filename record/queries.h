// The statements of the record, written once for both engines: the test's writes, an
// import's, and what the examiner's reader reads. Each runs inside whatever
// transaction its caller holds. Internal to the record.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine.h"
#include "session.h"

namespace record::sql {

// The candidate's number, their row made on first sight: the lock a program takes for
// the candidate is named by it.
bool candidate_number(Session& session, const std::string& candidate, std::int64_t& number);

// The candidate's attempt of `material` left open last, if there is one.
bool open_attempt(Session& session, const std::string& candidate, const std::string& material,
                  std::optional<engine::Found>& found);

// Whose the test's facts are: the candidate, the material they sit, and where their
// program runs, which every event of theirs names.
struct Sitter {
    std::string candidate, material;
    Seat seat;
};

// Writes one fact of the candidate's attempt in row `attempt`, which a Began sets, with
// its event; an answer, which has none, in one statement. Written twice, a fact changes
// nothing the second time (a commit whose end was not heard is written again); an
// answer never takes the place of one already there.
bool apply(Session& session, const engine::Fact& fact, const Sitter& sitter, std::int64_t& attempt);

// The event of a start refused because another program of the candidate runs, at
// `at`: of the attempt of the material that program has open, if it has one.
bool refusal_noted(Session& session, const Sitter& sitter, std::int64_t at);

// The minutes granted to the attempt in row `attempt`.
bool granted_minutes(Session& session, std::int64_t attempt, int& minutes);

// The attempts policy, for the sitter who resumes no attempt: the refusal in `used_up`
// if, with `allowed` attempts and those granted, they may begin no other; `name` is the
// record's.
bool used_up(Session& session, const std::string& name, const Sitter& sitter, int allowed,
             std::optional<std::string>& refusal);

// The opening's refusal (kUsedUp) when the candidate, resuming no attempt, may begin
// none by the policy with `allowed` attempts (none: no limit); a refusal with the
// session's failure if the count fails; nothing if they may.
std::optional<engine::Opening> held_to_the_policy(const std::optional<engine::Found>& open, Session& session,
                                                  const std::string& name, const Sitter& sitter,
                                                  std::optional<int> allowed);

// Writes an allowance and its event, from `seat`; minutes for the open attempt go to the
// candidate's attempt open now, or to the next one, as `allowance.scope` then says.
// The candidate's row is locked first, as an attempt's beginning locks it, so that
// minutes granted while an attempt begins go to that attempt alone.
bool grant(Session& session, Allowance& allowance, const Seat& seat);

// Writes `event` of the attempt in row `attempt`, or of none.
bool record_event(Session& session, const Event& event, std::optional<std::int64_t> attempt);

// Writes `amendment` and `event` (of no attempt) if the last amendment of its question
// (of any kind) is still the one numbered `over` (0 for none); else `overtaken`, with
// `latest` that one (none if the question has none), and nothing written. The caller
// holds what keeps any other amendment out between the look and the write.
bool amend(Session& session, const Amendment& amendment, std::int64_t over, const Event& event, bool& overtaken,
           std::optional<Amendment>& latest);

// Copies `attempt` in, or what it has that the attempt of its id there lacks; counts
// what it did in `imported`.
bool import(Session& session, const engine::Stored& attempt, Imported& imported);
// Copies `allowance` in, unless the same row is there already, which then gets the
// attempt that took it for the next attempt if it lacks that.
bool import(Session& session, const engine::StoredAllowance& allowance, Imported& imported);
// Copies `amendment` in (an undo naming the amendment's id there), unless the same row is
// there already; `id_there` is the row's id there.
bool import(Session& session, const Amendment& amendment, std::int64_t& id_there, Imported& imported);
// Copies `event` in, unless the same row is there already.
bool import(Session& session, const engine::StoredEvent& event, Imported& imported);

bool read_attempts(Session& session, std::vector<AttemptRow>& rows);
bool read_answers(Session& session, std::vector<AnswerRow>& rows);
bool read_sittings(Session& session, const std::string& material, std::vector<Sitting>& rows, int& elsewhere);
bool read_allowances(Session& session, std::vector<Allowance>& rows);
// The amendments of `material` (of every material where it is empty), in the order
// they were written.
bool read_amendments(Session& session, const std::string& material, std::vector<Amendment>& rows);
bool read_events(Session& session, std::vector<Event>& rows);
// Every candidate's name by their number.
bool read_candidates(Session& session, std::map<std::int64_t, std::string>& names);
bool read_contents(Session& session, engine::Contents& contents);

}  // namespace record::sql
