// The record's tables and their versions, written once for every storage engine. A
// new record is made at the current version; an older one is brought up to it one
// step at a time, inside the transaction that opens it. The version is kept in the
// record itself (SQLite's user_version), beside a mark that says the record is ours
// (SQLite's application_id).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace record::schema {

// Version 1 was the first; version 2 renamed the column `right` of attempts and answers
// to `correct`, a word that no SQL dialect reserves; version 3 added the table
// `allowances`, what the examiner grants a candidate; version 4 added the table
// `amendments`, the examiner's changes to how a question is scored.
inline constexpr int kVersion = 4;

// The mark of a record of ours, "cste" in ASCII. Records made before the mark was set
// have none, and are known by their tables instead (see version_one).
inline constexpr std::int32_t kApplicationId = 0x63737465;

// What the engines' SQL spells differently in the tables.
struct Dialect {
    const char* numbered_key;  // a column that numbers the rows it is not given
    const char* integer;       // a 64-bit integer
};
inline constexpr Dialect kSqlite{"INTEGER PRIMARY KEY", "INTEGER"};

// The statements that make the current version's tables in an empty record.
std::string tables(const Dialect& dialect);

// The statements that bring a record of version `from` to version from + 1 (from 1 up
// to kVersion - 1).
std::string step_up(int from, const Dialect& dialect);

// A table and its columns, in order.
struct Table {
    std::string_view name;
    std::vector<std::string_view> columns;
};

// The tables of version 1, which carried no mark: a record without one is ours only if
// it holds these, column for column.
const std::vector<Table>& version_one();

}  // namespace record::schema
