// A record's name: a PostgreSQL URI names a database on a server, anything else a
// file; and a URI is shown with its password masked, wherever libpq would read one.
#include <gtest/gtest.h>

#include <string>

#include "record.h"

namespace {

struct NameCase {
    const char* name;
    bool on_server;
    const char* shown;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class RecordName : public ::testing::TestWithParam<NameCase> {};

TEST_P(RecordName, IsReadAndShownWithoutItsPassword) {
    EXPECT_EQ(record::on_server(GetParam().name), GetParam().on_server);
    EXPECT_EQ(record::shown(GetParam().name), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Record, RecordName,
    ::testing::Values(
        NameCase{"/var/lib/cstest/lab.db", false, "/var/lib/cstest/lab.db"},
        NameCase{"lab:secret@host.db", false, "lab:secret@host.db"},
        NameCase{"postgresql://exam.school/lab", true, "postgresql://exam.school/lab"},
        NameCase{"postgresql://cstest@exam.school:5433/lab?sslmode=verify-full", true,
                 "postgresql://cstest@exam.school:5433/lab?sslmode=verify-full"},
        NameCase{"postgresql://cstest:s3cr%40t@exam.school/lab", true, "postgresql://cstest:***@exam.school/lab"},
        NameCase{"postgres://cstest:pw@/lab?host=/run/postgresql", true, "postgres://cstest:***@/lab?host=/run/postgresql"},
        NameCase{"postgresql:///lab?user=cstest&password=pw&sslmode=require", true,
                 "postgresql:///lab?user=cstest&password=***&sslmode=require"},
        NameCase{"postgresql://exam.school/lab?password=pw", true, "postgresql://exam.school/lab?password=***"},
        // libpq ends the user part at the first @ before any /: an @ after it is no user's.
        NameCase{"postgresql://exam.school/lab@x:y", true, "postgresql://exam.school/lab@x:y"}),
    [](const auto& test) { return "case_" + std::to_string(test.index); });

}  // namespace
