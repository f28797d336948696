// The record's versions: a record of each older version, as the program made it,
// brought up step by step, has the very tables of a record made new; and version 1's
// tables are those the program knows an unmarked record of its own by.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "program.h"
#include "record_fixtures.h"
#include "schema.h"

namespace {

std::string text_at(sqlite3_stmt* row, int column) {
    const auto* text = sqlite3_column_text(row, column);
    return text ? reinterpret_cast<const char*>(text) : "NULL";
}

// Every row of `sql` as text, a line a row.
std::string rows_of(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* select = nullptr;
    std::string rows;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &select, nullptr) != SQLITE_OK) return "cannot read: " + sql;
    while (sqlite3_step(select) == SQLITE_ROW) {
        for (int column = 0; column < sqlite3_column_count(select); ++column) rows += text_at(select, column) + " ";
        rows += "\n";
    }
    sqlite3_finalize(select);
    return rows;
}

// The tables, indexes and views of a database, their columns, each index's condition
// and each view's query.
std::string shape_of(sqlite3* db) {
    std::string shape;
    sqlite3_stmt* objects = nullptr;
    sqlite3_prepare_v2(db, "SELECT type, name, sql FROM sqlite_master WHERE type IN ('table', 'index', 'view') ORDER BY name", -1,
                       &objects, nullptr);
    while (sqlite3_step(objects) == SQLITE_ROW) {
        const std::string type = text_at(objects, 0), name = text_at(objects, 1), sql = text_at(objects, 2);
        shape += type + " " + name + "\n";
        if (type == "table") shape += rows_of(db, "SELECT * FROM pragma_table_info('" + name + "')");
        if (type == "index") {
            shape += rows_of(db, "SELECT * FROM pragma_index_xinfo('" + name + "')");
            shape += sql.substr(sql.find(" WHERE ") == std::string::npos ? sql.size() : sql.find(" WHERE ")) + "\n";
        }
        if (type == "view") shape += sql + "\n";
    }
    sqlite3_finalize(objects);
    return shape;
}

struct OlderVersion {
    int version;
    void (*make)(const std::string& path);
};

void PrintTo(const OlderVersion& c, std::ostream* os) { *os << "version " << c.version; }

class BroughtUp : public ::testing::TestWithParam<OlderVersion> {};

TEST_P(BroughtUp, HasTheTablesOfANewRecord) {
    const testing_support::TempFolder folder;
    const std::string old = folder.file("old.db");
    GetParam().make(old);
    for (int from = GetParam().version; from < record::schema::kVersion; ++from)
        ASSERT_TRUE(testing_support::run_sql(old, record::schema::step_up(from, record::schema::kSqlite)))
            << "step up from " << from;

    sqlite3* made = nullptr;
    sqlite3* upgraded = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &made), SQLITE_OK);
    const std::string tables = record::schema::tables(record::schema::kSqlite);
    ASSERT_EQ(sqlite3_exec(made, tables.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_open(old.c_str(), &upgraded), SQLITE_OK);
    const std::string shape = shape_of(made);
    for (const char* table : {"table answers", "table allowances", "table amendments", "table events", "view granted_minutes"})
        EXPECT_NE(shape.find(table), std::string::npos) << shape;
    EXPECT_EQ(shape_of(upgraded), shape);
    sqlite3_close(made);
    sqlite3_close(upgraded);
}

INSTANTIATE_TEST_SUITE_P(Schema, BroughtUp,
                         ::testing::Values(OlderVersion{1, [](const std::string& p) { testing_support::make_version_one_record(p); }},
                                           OlderVersion{2, testing_support::make_version_two_record},
                                           OlderVersion{3, testing_support::make_version_three_record},
                                           OlderVersion{4, testing_support::make_version_four_record},
                                           OlderVersion{5, testing_support::make_version_five_record},
                                           OlderVersion{6, testing_support::make_version_six_record}),
                         [](const auto& test) { return "from_version_" + std::to_string(test.param.version); });

TEST(Schema, VersionOneIsKnownByTheTablesItWasMadeWith) {
    const testing_support::TempFolder folder;
    const std::string old = folder.file("old.db");
    testing_support::make_version_one_record(old);
    for (const record::schema::Table& table : record::schema::version_one()) {
        std::string columns;
        for (const std::string_view column : table.columns) columns += (columns.empty() ? "" : ",") + std::string(column);
        EXPECT_EQ(testing_support::columns_of(old, std::string(table.name)), columns) << table.name;
    }
}

}  // namespace
