#include "record_fixtures.h"

#include <sqlite3.h>

#include <stdexcept>

#include "schema.h"

namespace testing_support {
namespace {

// The tables as the program made them at version 1, word for word.
constexpr const char* kVersionOne = R"sql(
CREATE TABLE candidates (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL UNIQUE
);
CREATE TABLE attempts (
    id INTEGER PRIMARY KEY,
    candidate TEXT NOT NULL,
    material TEXT NOT NULL,
    started INTEGER NOT NULL,
    ended INTEGER,
    ending TEXT CHECK (ending IN ('finished', 'time', 'left')),
    right INTEGER,
    wrong INTEGER,
    score INTEGER,
    grade TEXT
);
CREATE INDEX open_attempts ON attempts (candidate, material) WHERE ended IS NULL;
CREATE TABLE answers (
    attempt INTEGER NOT NULL REFERENCES attempts (id),
    question INTEGER NOT NULL CHECK (question BETWEEN 1 AND 80),
    letter TEXT NOT NULL CHECK (letter IN ('A', 'B', 'C', 'D', 'E')),
    right INTEGER NOT NULL CHECK (right IN (0, 1)),
    seconds INTEGER NOT NULL,
    PRIMARY KEY (attempt, question)
);
PRAGMA user_version = 1;
)sql";

// The tables as the program made them at version 2, word for word.
constexpr const char* kVersionTwo = R"sql(
CREATE TABLE candidates (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL UNIQUE
);
CREATE TABLE attempts (
    id INTEGER PRIMARY KEY,
    candidate TEXT NOT NULL,
    material TEXT NOT NULL,
    started INTEGER NOT NULL,
    ended INTEGER,
    ending TEXT CHECK (ending IN ('finished', 'time', 'left')),
    correct INTEGER,
    wrong INTEGER,
    score INTEGER,
    grade TEXT
);
CREATE INDEX open_attempts ON attempts (candidate, material) WHERE ended IS NULL;
CREATE TABLE answers (
    attempt INTEGER NOT NULL REFERENCES attempts (id),
    question INTEGER NOT NULL CHECK (question BETWEEN 1 AND 80),
    letter TEXT NOT NULL CHECK (letter IN ('A', 'B', 'C', 'D', 'E')),
    correct INTEGER NOT NULL CHECK (correct IN (0, 1)),
    seconds INTEGER NOT NULL,
    PRIMARY KEY (attempt, question)
);
)sql";

// The table that version 3 added, word for word.
constexpr const char* kVersionThreeAdded = R"sql(
CREATE TABLE allowances (
    id INTEGER PRIMARY KEY,
    candidate TEXT NOT NULL,
    kind TEXT NOT NULL CHECK (kind IN ('attempts', 'minutes')),
    amount INTEGER NOT NULL CHECK (amount > 0),
    scope TEXT NOT NULL CHECK (scope IN ('candidate', 'open', 'next', 'every')),
    attempt INTEGER REFERENCES attempts (id),
    granted_by TEXT NOT NULL,
    granted INTEGER NOT NULL,
    reason TEXT NOT NULL,
    CHECK ((scope = 'open') = (attempt IS NOT NULL))
);
CREATE INDEX allowances_of ON allowances (candidate);
)sql";

// The tables as the program made them at version 5, word for word, and the attempt
// with the columns that version has.
constexpr const char* kVersionFive = R"sql(
CREATE TABLE candidates (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL UNIQUE
);
CREATE TABLE attempts (
    id INTEGER PRIMARY KEY,
    candidate TEXT NOT NULL,
    material TEXT NOT NULL,
    started INTEGER NOT NULL,
    ended INTEGER,
    ending TEXT CHECK (ending IN ('finished', 'time', 'left')),
    correct INTEGER,
    wrong INTEGER,
    score INTEGER,
    grade TEXT,
    answer_order INTEGER,
    uid TEXT
);
CREATE INDEX open_attempts ON attempts (candidate, material) WHERE ended IS NULL;
CREATE UNIQUE INDEX attempt_uids ON attempts (uid);
CREATE TABLE answers (
    attempt INTEGER NOT NULL REFERENCES attempts (id),
    question INTEGER NOT NULL CHECK (question BETWEEN 1 AND 80),
    letter TEXT NOT NULL CHECK (letter IN ('A', 'B', 'C', 'D', 'E')),
    correct INTEGER NOT NULL CHECK (correct IN (0, 1)),
    seconds INTEGER NOT NULL,
    PRIMARY KEY (attempt, question)
);
)sql";
constexpr const char* kOldAttemptOfVersionFive = R"sql(
INSERT INTO candidates (name) VALUES ('old');
INSERT INTO attempts VALUES (1, 'old', 'other material', 100, 200, 'left', NULL, NULL, NULL, NULL, NULL, '1.100.other material.old');
INSERT INTO answers VALUES (1, 1, 'B', 1, 10);
)sql";

// The table that version 6 added, word for word.
constexpr const char* kVersionSixAdded = R"sql(
CREATE TABLE amendments (
    id INTEGER PRIMARY KEY,
    material TEXT NOT NULL,
    question INTEGER NOT NULL CHECK (question BETWEEN 1 AND 80),
    kind TEXT NOT NULL CHECK (kind IN ('key', 'accept', 'credit_all', 'undo')),
    letter TEXT CHECK (letter IN ('A', 'B', 'C', 'D', 'E')),
    undoes INTEGER REFERENCES amendments (id),
    amended_by TEXT NOT NULL,
    amended INTEGER NOT NULL,
    reason TEXT NOT NULL,
    CHECK ((kind = 'key' OR kind = 'accept') = (letter IS NOT NULL)),
    CHECK ((kind = 'undo') = (undoes IS NOT NULL))
);
CREATE INDEX amendments_of ON amendments (material, question);
)sql";

// A record's version and its mark, as version 2 and later set them.
std::string marked_as(int version) {
    return "PRAGMA user_version = " + std::to_string(version) + "; PRAGMA application_id = 1668510821;";
}

// The one attempt that the older records hold, in the columns of versions 1 to 3.
constexpr const char* kOldAttempt = R"sql(
INSERT INTO candidates (name) VALUES ('old');
INSERT INTO attempts VALUES (1, 'old', 'other material', 100, 200, 'left', NULL, NULL, NULL, NULL);
INSERT INTO answers VALUES (1, 1, 'B', 1, 10);
)sql";

void must(bool done, const std::string& what) {
    if (!done) throw std::runtime_error("cannot " + what);
}

}  // namespace

bool run_sql(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    const bool done = sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
                      sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return done;
}

void make_version_one_record(const std::string& path, bool marked) {
    must(run_sql(path, std::string("PRAGMA journal_mode = WAL;") + kVersionOne + kOldAttempt), "make a version 1 record");
    if (marked) must(run_sql(path, "PRAGMA application_id = " + std::to_string(record::schema::kApplicationId)), "mark it");
}

void make_version_two_record(const std::string& path) {
    must(run_sql(path, std::string("PRAGMA journal_mode = WAL;") + kVersionTwo + marked_as(2) + kOldAttempt),
         "make a version 2 record");
}

void make_version_five_record(const std::string& path) {
    must(run_sql(path, std::string("PRAGMA journal_mode = WAL;") + kVersionFive + kVersionThreeAdded + marked_as(5) +
                           kOldAttemptOfVersionFive),
         "make a version 5 record");
}

void make_version_three_record(const std::string& path) {
    must(run_sql(path, std::string("PRAGMA journal_mode = WAL;") + kVersionTwo + kVersionThreeAdded + marked_as(3) + kOldAttempt),
         "make a version 3 record");
}

void make_version_four_record(const std::string& path) {
    make_version_three_record(path);
    must(run_sql(path, "ALTER TABLE attempts ADD COLUMN answer_order INTEGER; PRAGMA user_version = 4"),
         "bring it to version 4");
}

void make_version_six_record(const std::string& path) {
    must(run_sql(path, std::string("PRAGMA journal_mode = WAL;") + kVersionFive + kVersionThreeAdded + kVersionSixAdded +
                           marked_as(6) + kOldAttemptOfVersionFive),
         "make a version 6 record");
}

void make_foreign_database(const std::string& path, int user_version) {
    must(run_sql(path, "PRAGMA journal_mode = WAL; CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT);"
                       "INSERT INTO notes (text) VALUES ('not an attempt'); PRAGMA user_version = " +
                           std::to_string(user_version)),
         "make another program's database");
}

std::int64_t pragma_of(const std::string& path, const std::string& name) {
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    std::int64_t value = -1;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, ("PRAGMA " + name).c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        value = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return value;
}

std::string columns_of(const std::string& path, const std::string& table) {
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    std::string columns;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT name FROM pragma_table_info(?) ORDER BY cid", -1, &statement, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(statement, 1, table.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
            columns += (columns.empty() ? "" : ",") + std::string(name);
        }
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return columns;
}

}  // namespace testing_support
