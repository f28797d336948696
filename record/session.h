// One connection to a record, as the statements that both engines share see it: SQL
// with its parameters written $1, $2, ... (which SQLite and PostgreSQL both read),
// and rows of text. Internal to the record.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine.h"

namespace record::sql {

// A parameter: NULL, a number or a text.
using Value = std::variant<std::monostate, std::int64_t, std::string>;

// A row of a result, each column NULL or its text.
struct Row {
    std::vector<std::optional<std::string>> columns;

    bool is_null(std::size_t column) const { return !columns.at(column); }
    std::string text(std::size_t column) const { return columns.at(column).value_or(""); }
    std::int64_t integer(std::size_t column) const;
    std::optional<std::int64_t> maybe_integer(std::size_t column) const;
    std::optional<std::string> maybe_text(std::size_t column) const { return columns.at(column); }
};
using Rows = std::vector<Row>;

class Session {
public:
    virtual ~Session() = default;
    // Runs one statement with `values` for $1, $2, ...; its rows go into `rows` if it is
    // given. False if it fails, with failed() saying why.
    bool run(std::string_view sql, std::initializer_list<Value> values = {}, Rows* rows = nullptr) {
        return run_with(sql, std::span<const Value>(values.begin(), values.size()), rows);
    }
    // Why the last statement that failed did.
    virtual const engine::Failure& failed() const = 0;

protected:
    virtual bool run_with(std::string_view sql, std::span<const Value> values, Rows* rows) = 0;
};

}  // namespace record::sql
