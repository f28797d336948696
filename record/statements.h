// The statements of the record that every engine runs as they stand: SQL that SQLite
// and PostgreSQL read alike, with parameters written $1, $2, ... as PostgreSQL takes
// them. SQLite takes them too, numbering each by where it first appears, so each
// statement first names them in order.
#pragma once

namespace record::statement {

// How many attempts the candidate $1 has begun, of any material, and how many the
// examiner has granted them: the allowances of the kind $2 (Grant::kAttempts).
inline constexpr const char* kAttemptsPolicy =
    "SELECT (SELECT count(*) FROM attempts WHERE candidate = $1), "
    "(SELECT coalesce(sum(amount), 0) FROM allowances WHERE candidate = $1 AND kind = $2)";

// An allowance: the candidate, its kind, amount and scope, the attempt it belongs to
// (for the scope Scope::kOpenAttempt, else NULL), who granted it, when, and why.
inline constexpr const char* kGrant =
    "INSERT INTO allowances (candidate, kind, amount, scope, attempt, granted_by, granted, reason) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8)";

// The row of the candidate $1's attempt that is open, of any material; the latest if
// there are more.
inline constexpr const char* kOpenAttemptOf =
    "SELECT id FROM attempts WHERE candidate = $1 AND ended IS NULL ORDER BY started DESC, id DESC LIMIT 1";

// The attempt in row $1, as the candidate $2 begins it, takes the allowances of the
// scope $3 (Scope::kNextAttempt) that no attempt has taken yet.
inline constexpr const char* kTakeNextAttempts =
    "UPDATE allowances SET next_attempt = $1 WHERE candidate = $2 AND scope = $3 AND next_attempt IS NULL";

// The minutes granted to the attempt in row $1.
inline constexpr const char* kGrantedMinutes = "SELECT minutes FROM granted_minutes WHERE attempt = $1";

// An event: the candidate, the attempt's row (or NULL), its kind, time, question (or
// NULL), machine, address and detail.
inline constexpr const char* kEvent =
    "INSERT INTO events (candidate, attempt, kind, happened, question, machine, address, detail) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8)";

// What the record last saw of the attempt in row $1 before its link was lost: the time
// of its last answer (its start, before the first), and the time, machine and address
// of its last event of the kinds $2 and $3 (started, resumed), NULL if it has none.
inline constexpr const char* kLastSeen =
    "SELECT max(a.started + coalesce(s.seconds, 0)), e.happened, e.machine, e.address "
    "FROM attempts a LEFT JOIN answers s ON s.attempt = a.id "
    "LEFT JOIN events e ON e.id = (SELECT max(id) FROM events WHERE attempt = $1 AND kind IN ($2, $3)) "
    "WHERE a.id = $1 GROUP BY a.id, e.id";

// Every attempt in the order they started: candidate, material, started, ended,
// ending, score, grade, answers, right answers, the last answer's time, the limit in
// minutes ($1, the test's own, and those granted, for an attempt not closed), the
// machine and address of its last event of the kinds $2 and $3 (started, resumed), and
// the number its answers' orders are drawn from.
inline constexpr const char* kAttempts =
    "SELECT a.candidate, a.material, a.started, a.ended, a.ending, a.score, a.grade, "
    "count(s.question), coalesce(sum(s.correct), 0), max(a.started + s.seconds), "
    "coalesce(a.allowed_minutes, $1 + m.minutes), e.machine, e.address, a.answer_order "
    "FROM attempts a LEFT JOIN answers s ON s.attempt = a.id JOIN granted_minutes m ON m.attempt = a.id "
    "LEFT JOIN events e ON e.id = (SELECT max(id) FROM events WHERE attempt = a.id AND kind IN ($2, $3)) "
    "GROUP BY a.id, m.minutes, e.id ORDER BY a.started, a.id";

// Every event in the order of their times, those of one time in the order written:
// candidate, kind, time, question, machine, address, detail, and the attempt's place
// among its candidate's, as kAttempts orders them (NULL for an event of no attempt).
inline constexpr const char* kEvents =
    "SELECT e.candidate, e.kind, e.happened, e.question, e.machine, e.address, e.detail, "
    "CASE WHEN a.id IS NULL THEN NULL ELSE (SELECT count(*) FROM attempts b WHERE b.candidate = a.candidate "
    "AND (b.started < a.started OR (b.started = a.started AND b.id <= a.id))) END "
    "FROM events e LEFT JOIN attempts a ON a.id = e.attempt ORDER BY e.happened, e.id";

// Every allowance, with the columns in kGrant's order, in the order they were granted.
inline constexpr const char* kAllowances =
    "SELECT candidate, kind, amount, scope, granted_by, granted, reason FROM allowances ORDER BY granted, id";

}  // namespace record::statement
