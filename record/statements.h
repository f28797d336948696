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

// An allowance: the candidate, its kind, amount and scope, who granted it, when, and why.
inline constexpr const char* kGrant =
    "INSERT INTO allowances (candidate, kind, amount, scope, granted_by, granted, reason) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7)";

// Every allowance, with the columns in kGrant's order, in the order they were granted.
inline constexpr const char* kAllowances =
    "SELECT candidate, kind, amount, scope, granted_by, granted, reason FROM allowances ORDER BY granted, id";

// An amendment of the key: the material and question, its kind, its letter (NULL but for
// a new key and a letter accepted), the amendment it undoes (NULL but for an undo), who
// amended, when, and why.
inline constexpr const char* kAmend =
    "INSERT INTO amendments (material, question, kind, letter, undoes, amended_by, amended, reason) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8)";

// The amendments of question $2 of the material $1, or of all its questions where $2 is
// 0, in the order they were written: the id, then the columns in kAmend's order.
inline constexpr const char* kAmendments =
    "SELECT id, material, question, kind, letter, undoes, amended_by, amended, reason FROM amendments "
    "WHERE material = $1 AND ($2 = 0 OR question = $2) ORDER BY id";

}  // namespace record::statement
