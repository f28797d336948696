// Databases for the record's tests: records as older programs made them, and another
// program's database; a database's marks read back.
#pragma once

#include <cstdint>
#include <string>

namespace testing_support {

// A record exactly as the program made it before records carried a mark (its schema's
// version 1, in WAL mode), holding one attempt of "old", left after one answer;
// `marked` gives it the mark that records carry now.
void make_version_one_record(const std::string& path, bool marked = false);
// A record exactly as the program made it at its schema's version 2, before the
// allowances, holding the same attempt.
void make_version_two_record(const std::string& path);
// The same at version 3, with the allowances; the same brought to version 4, with the
// answers' orders; at version 5, with the attempts' ids, and 6, with the amendments,
// before the event log.
void make_version_three_record(const std::string& path);
void make_version_four_record(const std::string& path);
void make_version_five_record(const std::string& path);
void make_version_six_record(const std::string& path);

// Another program's SQLite database in WAL mode, with a table of its own and
// `user_version` set as it likes.
void make_foreign_database(const std::string& path, int user_version);

// Runs `sql` on the database at `path`; false if it fails.
bool run_sql(const std::string& path, const std::string& sql);

// The value of PRAGMA `name` (application_id, user_version), or -1.
std::int64_t pragma_of(const std::string& path, const std::string& name);

// The columns of `table`, comma-separated in order.
std::string columns_of(const std::string& path, const std::string& table);

}  // namespace testing_support
