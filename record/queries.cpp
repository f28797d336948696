#include "queries.h"

#include <algorithm>
#include <charconv>
#include <map>

namespace record::sql {
namespace {

using engine::Stored;

// How many attempts the candidate $1 has begun, of any material, and how many the
// examiner has granted them: the allowances of the kind $2 (Grant::kAttempts).
constexpr const char* kAttemptsPolicy =
    "SELECT (SELECT count(*) FROM attempts WHERE candidate = $1), "
    "(SELECT coalesce(sum(amount), 0) FROM allowances WHERE candidate = $1 AND kind = $2)";

// An allowance: the candidate, its kind, amount and scope, who granted it, when, and why.
constexpr const char* kGrant =
    "INSERT INTO allowances (candidate, kind, amount, scope, granted_by, granted, reason) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7)";

// Every allowance, with the columns in kGrant's order, in the order they were granted.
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
// An unsigned number kept in the 64 bits the engines have for a signed one.
Value value_of(const std::optional<std::uint64_t>& number) {
    return number ? Value(static_cast<std::int64_t>(*number)) : Value();
}
std::optional<std::uint64_t> unsigned_at(const Row& row, std::size_t column) {
    const std::optional<std::int64_t> number = row.maybe_integer(column);
    return number ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(*number)) : std::nullopt;
}
Value value_of(const std::optional<std::string>& text) { return text ? Value(*text) : Value(); }

std::optional<Ending> ending_named(const std::optional<std::string>& name) {
    for (const Ending ending : {Ending::kFinished, Ending::kTime, Ending::kLeft})
        if (name == names_of(ending).name) return ending;
    return std::nullopt;
}

// ---- Importing -----------------------------------------------------------------

// How an attempt ended, as a row holds it: all of it is equal, or the attempts differ.
struct End {
    std::optional<std::int64_t> ended, correct, wrong, score;
    std::optional<std::string> ending, grade;
    bool operator==(const End&) const = default;
    bool open() const { return !ended; }
};

End end_of(const Stored& attempt) {
    return {attempt.ended, attempt.correct, attempt.wrong, attempt.score, attempt.ending, attempt.grade};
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
    return row;
}

bool insert_whole(Session& session, const Stored& attempt) {
    std::int64_t number = 0;
    Rows made;
    if (!candidate_number(session, attempt.candidate, number) ||
        !session.run("INSERT INTO attempts (candidate, material, started, ended, ending, correct, wrong, score, grade, "
                     "answer_order, uid) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11) RETURNING id",
                     {attempt.candidate, attempt.material, attempt.started, value_of(attempt.ended),
                      value_of(attempt.ending), value_of(attempt.correct), value_of(attempt.wrong),
                      value_of(attempt.score), value_of(attempt.grade), value_of(attempt.answer_order), attempt.uid},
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
    return session.run("UPDATE attempts SET ended = $1, ending = $2, correct = $3, wrong = $4, score = $5, grade = $6 "
                       "WHERE id = $7",
                       {value_of(attempt.ended), value_of(attempt.ending), value_of(attempt.correct),
                        value_of(attempt.wrong), value_of(attempt.score), value_of(attempt.grade), row});
}

// The value of `names` that the record names `name`; the first where none is.
template <typename Named, std::size_t count>
Named named(const std::array<Named, count>& names, const std::string& name) {
    const auto found = std::find_if(names.begin(), names.end(), [&](Named each) { return name == name_of(each); });
    return found == names.end() ? names.front() : *found;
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

bool apply(Session& session, const engine::Fact& fact, const std::string& candidate, const std::string& material,
           std::int64_t& attempt) {
    if (const auto* began = std::get_if<engine::Began>(&fact)) {
        Rows made;
        if (!session.run("INSERT INTO attempts (candidate, material, started, answer_order, uid) "
                         "VALUES ($1, $2, $3, $4, $5) ON CONFLICT (uid) DO NOTHING",
                         {candidate, material, began->started, value_of(began->answer_order), began->uid}) ||
            !session.run("SELECT id FROM attempts WHERE uid = $1", {began->uid}, &made) || made.empty())
            return false;
        attempt = made[0].integer(0);
        return true;
    }
    if (const auto* answer = std::get_if<Answer>(&fact)) return insert_answer(session, attempt, *answer);
    if (const auto* left = std::get_if<engine::Left>(&fact)) {
        return session.run("UPDATE attempts SET ended = $1, ending = $2 WHERE id = $3 AND ended IS NULL",
                           {left->at, std::string(names_of(Ending::kLeft).name), attempt});
    }
    const engine::Ended& ended = std::get<engine::Ended>(fact);
    return session.run("UPDATE attempts SET ended = $1, ending = $2, correct = $3, wrong = $4, score = $5, grade = $6 "
                       "WHERE id = $7 AND ended IS NULL",
                       {ended.at, std::string(names_of(ended.ending).name), std::int64_t{ended.right},
                        std::int64_t{ended.wrong}, std::int64_t{ended.score}, ended.grade, attempt});
}

bool used_up(Session& session, const std::string& name, const std::string& candidate, int allowed,
             std::optional<std::string>& refusal) {
    Rows counted;
    if (!session.run(kAttemptsPolicy, {candidate, std::string(name_of(Grant::kAttempts))}, &counted) ||
        counted.empty())
        return false;
    refusal = engine::attempts_refused(name, candidate, allowed, counted[0].integer(0), counted[0].integer(1));
    return true;
}

std::optional<engine::Opening> held_to_the_policy(const std::optional<engine::Found>& open, Session& session,
                                                  const std::string& name, const std::string& candidate,
                                                  std::optional<int> allowed) {
    if (open || !allowed) return std::nullopt;
    std::optional<std::string> refusal;
    engine::Opening refused;
    if (!used_up(session, name, candidate, *allowed, refusal)) {
        refused.refused = engine::Opening::Refused::kUnusable;
        refused.error = engine::refusal(shown(name), session.failed().words);
        return refused;
    }
    if (!refusal) return std::nullopt;
    refused.refused = engine::Opening::Refused::kUsedUp;
    refused.error = std::move(*refusal);
    return refused;
}

bool grant(Session& session, const Allowance& allowance) {
    return session.run(kGrant, {allowance.candidate, std::string(name_of(allowance.grant)),
                                           std::int64_t{allowance.amount}, std::string(name_of(allowance.scope)),
                                           allowance.by, allowance.at, allowance.reason});
}

bool import(Session& session, const Allowance& allowance, Imported& imported) {
    Rows same;
    if (!session.run("SELECT count(*) FROM allowances WHERE candidate = $1 AND kind = $2 AND amount = $3 AND scope = $4 "
                     "AND granted_by = $5 AND granted = $6 AND reason = $7",
                     {allowance.candidate, std::string(name_of(allowance.grant)), std::int64_t{allowance.amount},
                      std::string(name_of(allowance.scope)), allowance.by, allowance.at, allowance.reason},
                     &same) ||
        same.empty())
        return false;
    if (same[0].integer(0) > 0) return true;
    ++imported.allowances;
    return grant(session, allowance);
}

bool amend(Session& session, const Amendment& amendment, std::int64_t over, bool& overtaken,
           std::optional<Amendment>& latest) {
    std::vector<Amendment> before;
    if (!amendments_of(session, amendment.material, amendment.question, before)) return false;
    overtaken = (before.empty() ? 0 : before.back().id) != over;
    if (overtaken) {
        if (!before.empty()) latest = before.back();
        return true;
    }
    Rows made;
    return run_with_columns(session, kAmend, amendment, made);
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
    if (!session.run("SELECT id, ended, ending, correct, wrong, score, grade FROM attempts WHERE uid = $1", {attempt.uid},
                     &rows))
        return false;
    if (rows.empty()) {
        ++imported.added;
        return insert_whole(session, attempt);
    }
    const Row& row = rows[0];
    const End end{row.maybe_integer(1), row.maybe_integer(3), row.maybe_integer(4),
                  row.maybe_integer(5), row.maybe_text(2),    row.maybe_text(6)};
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
    if (!session.run("SELECT candidate, material, started, ended, ending, score, grade, answer_order, id "
                     "FROM attempts ORDER BY started, id",
                     {}, &found))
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
    if (!session.run("SELECT id, candidate, started, ended, score, grade FROM attempts "
                     "WHERE material = $1 AND ending IN ('finished', 'time') ORDER BY started, id",
                     {material}, &found))
        return false;
    for (const Row& row : found) {
        Sitting sitting{row.text(1), row.integer(2), row.integer(3), static_cast<int>(row.integer(4)), row.text(5), {}};
        if (!answers_of(session, row.integer(0), sitting.answers)) return false;
        rows.push_back(std::move(sitting));
    }
    if (!session.run("SELECT count(*) FROM attempts WHERE material != $1 AND ending IN ('finished', 'time')", {material},
                     &others))
        return false;
    elsewhere = others.empty() ? 0 : static_cast<int>(others[0].integer(0));
    return true;
}

bool read_stored(Session& session, std::vector<Stored>& attempts) {
    Rows found;
    if (!session.run("SELECT id, uid, candidate, material, started, ended, ending, correct, wrong, score, grade, "
                     "answer_order FROM attempts ORDER BY started, id",
                     {}, &found))
        return false;
    for (const Row& row : found) {
        Stored attempt{row.text(1),          row.text(2),          row.text(3),          row.integer(4),
                       row.maybe_integer(5), row.maybe_integer(7), row.maybe_integer(8), row.maybe_integer(9),
                       row.maybe_integer(11), row.maybe_text(6),   row.maybe_text(10),   {}};
        if (!answers_of(session, row.integer(0), attempt.answers)) return false;
        attempts.push_back(std::move(attempt));
    }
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

}  // namespace record::sql

namespace record::engine {

Reader::Reader(std::string name, std::unique_ptr<sql::Session> session)
    : name_(std::move(name)), session_(std::move(session)) {}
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

bool Reader::stored(std::vector<Stored>& attempts, std::string& error) {
    return !session_ || sql::read_stored(*session_, attempts) || failed(error);
}

}  // namespace record::engine
