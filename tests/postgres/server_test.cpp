// The tests' own PostgreSQL server: what was committed outlives the server's end and
// its start again, while the sessions open at the end do not; a session-level
// advisory lock is freed with its session; each test's database is its own; and a
// server that cannot start says why.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

#include "postgres_database.h"
#include "postgres_server.h"

namespace {

using testing_support::PgSession;
using testing_support::PostgresServer;
using testing_support::TestDatabase;

// Names the instances of both parameterized suites by their case, so a failure reads as
// ".../stopped" or ".../bad_setting" instead of an index. GoogleTest takes only letters, digits
// and underscores here, and each name once within a suite.
template <class Case>
std::string case_name(const testing::TestParamInfo<Case>& test) {
    return test.param.name;
}

struct EndCase {
    const char* name;
    // A pointer to member, so that one test body can end the server in either way.
    void (PostgresServer::*end)();
    const char* unlogged_rows;  // crash recovery empties unlogged tables; a clean stop keeps them
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as raw bytes.
void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class ServerEnd : public testing::TestWithParam<EndCase> {};

TEST_P(ServerEnd, KeepsWhatWasCommittedAndEndsTheSessions) {
    TestDatabase database;
    PgSession writer(database.uri());
    ASSERT_TRUE(writer.run("CREATE TABLE answers (question int); INSERT INTO answers VALUES (7);"
                           "CREATE UNLOGGED TABLE scratch (question int); INSERT INTO scratch VALUES (9)")
                    .ok);
    // Its transaction is still open when the server ends, so row 8 must not come back.
    PgSession unfinished(database.uri());
    ASSERT_TRUE(unfinished.run("BEGIN; INSERT INTO answers VALUES (8)").ok);

    (database.server().*GetParam().end)();
    EXPECT_FALSE(writer.run("SELECT 1").ok);
    EXPECT_THROW(PgSession{database.uri()}, std::runtime_error);

    database.server().start();
    PgSession reader(database.uri());
    // Joins the rows into one value: "7" if just the committed row survived, while "7" and "8"
    // together would mean that the open transaction's row was kept.
    const PgSession::Reply rows = reader.run("SELECT string_agg(question::text, ',') FROM answers");
    ASSERT_TRUE(rows.ok) << rows.error;
    EXPECT_EQ(rows.value, "7");
    EXPECT_EQ(reader.run("SELECT count(*) FROM scratch").value, GetParam().unlogged_rows);
}

INSTANTIATE_TEST_SUITE_P(Postgres, ServerEnd,
                         testing::Values(EndCase{"stopped", &PostgresServer::stop, "1"},
                                         EndCase{"killed", &PostgresServer::kill, "0"}),
                         case_name<EndCase>);

TEST(PostgresLock, IsFreedWhenItsSessionIsTerminated) {
    TestDatabase database;
    // The lock is tried from a session other than its holder's, because PostgreSQL grants an
    // advisory lock again to the session that already has it.
    PgSession holder(database.uri()), killer(database.uri()), waiter(database.uri());
    ASSERT_TRUE(holder.run("SELECT pg_advisory_lock(25)").ok);
    EXPECT_EQ(waiter.run("SELECT pg_try_advisory_lock(25)").value, "f");

    // With a timeout it returns once the session's process has ended.
    const PgSession::Reply terminated =
        killer.run("SELECT pg_terminate_backend(" + std::to_string(holder.backend_pid()) + ", 10000)");
    ASSERT_TRUE(terminated.ok) << terminated.error;
    // A query that ran is not enough: the function returns false if the process is still there
    // after the 10000 ms.
    ASSERT_EQ(terminated.value, "t");

    EXPECT_FALSE(holder.run("SELECT 1").ok);
    EXPECT_EQ(waiter.run("SELECT pg_try_advisory_lock(25)").value, "t");
}

TEST(PostgresDatabases, AreApartAndDroppedWithTheirSessions) {
    // Declared outside the block so that the session outlives both databases and is still
    // connected while they are dropped.
    std::optional<PgSession> lingering;
    std::string first_uri;
    {
        TestDatabase first, second;
        first_uri = first.uri();
        ASSERT_TRUE(PgSession(first.uri()).run("CREATE TABLE answers (question int)").ok);
        EXPECT_FALSE(PgSession(second.uri()).run("SELECT * FROM answers").ok);
        // PostgreSQL refuses a plain DROP DATABASE while another session is connected, so this one
        // makes the drop deal with it.
        lingering.emplace(first.uri());
    }
    EXPECT_FALSE(lingering->run("SELECT 1").ok);
    // The braces matter: with parentheses the statement would declare a variable named first_uri.
    EXPECT_THROW(PgSession{first_uri}, std::runtime_error);
}

struct StartCase {
    const char* name;
    testing_support::PostgresSettings settings;
    std::string programs;
    std::string reason;  // what the failure must name
};

void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name; }

class ServerThatCannotStart : public testing::TestWithParam<StartCase> {};

TEST_P(ServerThatCannotStart, SaysWhy) {
    const StartCase& c = GetParam();
    try {
        PostgresServer server(c.settings, c.programs);
        FAIL() << "the server started";
    } catch (const std::runtime_error& failed) {
        // Looks for the reason anywhere in the message, so the wording around it may change.
        EXPECT_NE(std::string(failed.what()).find(c.reason), std::string::npos) << failed.what();
    }
}

// The first case fails for want of initdb in the given directory; the second has real programs,
// and fails on a value below the least that PostgreSQL allows for the setting.
INSTANTIATE_TEST_SUITE_P(Postgres, ServerThatCannotStart,
                         testing::Values(StartCase{"no_programs", {}, "/nonexistent", "/nonexistent/initdb"},
                                         StartCase{"bad_setting",
                                                   {{"max_connections", "-1"}},
                                                   testing_support::postgres_programs(),
                                                   "\"max_connections\""}),
                         case_name<StartCase>);

}  // namespace
