#include "schema.h"

#include "format.h"
#include "record.h"

namespace record::schema {
namespace {

// A name as an SQL literal: 'open'.
std::string quoted(const std::string& name) { return "'" + name + "'"; }

// The check of a text column against the values it may hold: "name IN ('a', 'b')".
std::string one_of(const std::string& column, const std::vector<std::string>& values) {
    std::string check = column + " IN (";
    for (const std::string& value : values) check += (&value == &values.front() ? "" : ", ") + quoted(value);
    return check + ")";
}

std::vector<std::string> ending_names() {
    std::vector<std::string> names;
    for (const Ending ending : {Ending::kFinished, Ending::kTime, Ending::kLeft}) names.emplace_back(names_of(ending).name);
    return names;
}

std::vector<std::string> happening_names() {
    std::vector<std::string> names;
    for (const Happening happening : kHappenings) names.emplace_back(names_of(happening).name);
    return names;
}

std::vector<std::string> letters() {
    std::vector<std::string> all;
    for (int k = 0; k < format::kAnswers; ++k) all.emplace_back(1, static_cast<char>('A' + k));
    return all;
}

template <typename Named, std::size_t count>
std::vector<std::string> names(const std::array<Named, count>& all) {
    std::vector<std::string> named;
    for (const Named each : all) named.emplace_back(name_of(each));
    return named;
}

// What the examiner grants, a row a grant, never changed afterwards (but for the
// attempt that takes an allowance for the next one, which version 7 adds and sets once):
// `granted` in calendar seconds, `reason` empty when none was given. An allowance for
// the attempt open when it was granted names that attempt; no other names one.
std::string allowances(const Dialect& dialect) {
    const std::string key = dialect.numbered_key, integer = dialect.integer;
    const std::string open = quoted(name_of(Scope::kOpenAttempt));
    return "CREATE TABLE allowances (\n"
           "    id " + key + ",\n"
           "    candidate TEXT NOT NULL,\n"
           "    kind TEXT NOT NULL CHECK (" + one_of("kind", names(kGrants)) + "),\n"
           "    amount INTEGER NOT NULL CHECK (amount > 0),\n"
           "    scope TEXT NOT NULL CHECK (" + one_of("scope", names(kScopes)) + "),\n"
           "    attempt " + integer + " REFERENCES attempts (id),\n"
           "    granted_by TEXT NOT NULL,\n"
           "    granted " + integer + " NOT NULL,\n"
           "    reason TEXT NOT NULL,\n"
           "    CHECK ((scope = " + open + ") = (attempt IS NOT NULL))\n"
           ");\n"
           "CREATE INDEX allowances_of ON allowances (candidate);\n";
}

// The examiner's amendments of the key, a row each, never changed afterwards: an undo
// is a row of its own that names the amendment it takes back. A question is one of
// `material`'s (its fingerprint); `amended` in calendar seconds, `reason` empty when
// none was given. Only a new key and a letter accepted besides have a letter.
std::string amendments(const Dialect& dialect) {
    const std::string key = dialect.numbered_key, integer = dialect.integer;
    const auto kind_is = [](Change change) { return "kind = " + quoted(name_of(change)); };
    return "CREATE TABLE amendments (\n"
           "    id " + key + ",\n"
           "    material TEXT NOT NULL,\n"
           "    question INTEGER NOT NULL CHECK (question BETWEEN 1 AND " + std::to_string(format::kQuestions) + "),\n"
           "    kind TEXT NOT NULL CHECK (" + one_of("kind", names(kChanges)) + "),\n"
           "    letter TEXT CHECK (" + one_of("letter", letters()) + "),\n"
           "    undoes " + integer + " REFERENCES amendments (id),\n"
           "    amended_by TEXT NOT NULL,\n"
           "    amended " + integer + " NOT NULL,\n"
           "    reason TEXT NOT NULL,\n"
           "    CHECK ((" + kind_is(Change::kKey) + " OR " + kind_is(Change::kAccept) + ") = (letter IS NOT NULL)),\n"
           "    CHECK ((" + kind_is(Change::kUndo) + ") = (undoes IS NOT NULL))\n"
           ");\n"
           "CREATE INDEX amendments_of ON amendments (material, question);\n";
}

// Version 7's: the log of what happens to each attempt (and to the exam), a row an
// event, never changed afterwards (`question` and `attempt` NULL where an event has
// none, `address` and `detail` empty); the limit each attempt was closed with, in
// minutes; and the attempt that took an allowance for the candidate's next attempt, set
// as it began. The view gives each attempt the minutes granted to it: those granted
// while it was open, those for the next attempt that it took, and those for every
// attempt.
std::string events_and_minutes(const Dialect& dialect) {
    const std::string key = dialect.numbered_key, integer = dialect.integer;
    return "CREATE TABLE events (\n"
           "    id " + key + ",\n"
           "    candidate TEXT NOT NULL,\n"
           "    attempt " + integer + " REFERENCES attempts (id),\n"
           "    kind TEXT NOT NULL CHECK (" + one_of("kind", happening_names()) + "),\n"
           "    happened " + integer + " NOT NULL,\n"
           "    question INTEGER,\n"
           "    machine TEXT NOT NULL,\n"
           "    address TEXT NOT NULL,\n"
           "    detail TEXT NOT NULL\n"
           ");\n"
           "CREATE INDEX events_of ON events (attempt);\n"
           "ALTER TABLE attempts ADD COLUMN allowed_minutes INTEGER;\n"
           "ALTER TABLE allowances ADD COLUMN next_attempt " + integer + " REFERENCES attempts (id);\n"
           "CREATE VIEW granted_minutes AS\n"
           "SELECT a.id AS attempt, coalesce(sum(g.amount), 0) AS minutes\n"
           "FROM attempts a LEFT JOIN allowances g ON g.candidate = a.candidate AND g.kind = " +
           quoted(name_of(Grant::kMinutes)) + "\n"
           "    AND ((g.scope = " + quoted(name_of(Scope::kOpenAttempt)) + " AND g.attempt = a.id)\n"
           "      OR (g.scope = " + quoted(name_of(Scope::kNextAttempt)) + " AND g.next_attempt = a.id)\n"
           "      OR g.scope = " + quoted(name_of(Scope::kEveryAttempt)) + ")\n"
           "GROUP BY a.id;\n";
}

}  // namespace

std::string tables(const Dialect& dialect) {
    const std::string key = dialect.numbered_key, integer = dialect.integer;
    // A candidate's id is also the byte that the candidate's programs lock. Version 7
    // is written once, as its step: a new record takes it after the tables before it.
    return "CREATE TABLE candidates (\n"
           "    id " + key + ",\n"
           "    name TEXT NOT NULL UNIQUE\n"
           ");\n"
           "CREATE TABLE attempts (\n"
           "    id " + key + ",\n"
           "    candidate TEXT NOT NULL,\n"
           "    material TEXT NOT NULL,\n"
           "    started " + integer + " NOT NULL,\n"
           "    ended " + integer + ",\n"
           "    ending TEXT CHECK (" + one_of("ending", ending_names()) + "),\n"
           "    correct INTEGER,\n"
           "    wrong INTEGER,\n"
           "    score INTEGER,\n"
           "    grade TEXT,\n"
           "    answer_order " + integer + ",\n"
           "    uid TEXT\n"
           ");\n"
           "CREATE INDEX open_attempts ON attempts (candidate, material) WHERE ended IS NULL;\n"
           "CREATE UNIQUE INDEX attempt_uids ON attempts (uid);\n"
           "CREATE TABLE answers (\n"
           "    attempt " + integer + " NOT NULL REFERENCES attempts (id),\n"
           "    question INTEGER NOT NULL CHECK (question BETWEEN 1 AND " + std::to_string(format::kQuestions) + "),\n"
           "    letter TEXT NOT NULL CHECK (" + one_of("letter", letters()) + "),\n"
           "    correct INTEGER NOT NULL CHECK (correct IN (0, 1)),\n"
           "    seconds " + integer + " NOT NULL,\n"
           "    PRIMARY KEY (attempt, question)\n"
           ");\n" +
           allowances(dialect) + amendments(dialect) + events_and_minutes(dialect);
}

std::string step_up(int from, const Dialect& dialect) {
    switch (from) {
    // Version 1 was only ever made by the SQLite engine, which renames a column in place.
    case 1:
        return "ALTER TABLE attempts RENAME COLUMN right TO correct;\n"
               "ALTER TABLE answers RENAME COLUMN right TO correct;\n";
    case 2: return allowances(dialect);
    case 3: return std::string("ALTER TABLE attempts ADD COLUMN answer_order ") + dialect.integer + ";\n";
    // An attempt made before its id is given one from what it already is, so that
    // every copy of the same record gives it the same: importing such records twice,
    // or two copies of one, adds it once. Ids made since are random.
    case 4:
        return "ALTER TABLE attempts ADD COLUMN uid TEXT;\n"
               "UPDATE attempts SET uid = id || '.' || started || '.' || material || '.' || candidate;\n"
               "CREATE UNIQUE INDEX attempt_uids ON attempts (uid);\n";
    case 5: return amendments(dialect);
    case 6: return events_and_minutes(dialect);
    default: return {};
    }
}

const std::vector<std::string_view>& table_names() {
    static const std::vector<std::string_view> names = {"candidates", "attempts", "answers",        "allowances",
                                                         "amendments", "events",   "granted_minutes"};
    return names;
}

const std::vector<Table>& version_one() {
    static const std::vector<Table> tables = {
        {"candidates", {"id", "name"}},
        {"attempts", {"id", "candidate", "material", "started", "ended", "ending", "right", "wrong", "score", "grade"}},
        {"answers", {"attempt", "question", "letter", "right", "seconds"}},
    };
    return tables;
}

}  // namespace record::schema
