// The test binary's own PostgreSQL server, and a database of each test's own on it.
#pragma once

#include <string>

#include "postgres_server.h"

namespace testing_support {

// The binary's server, started at the first call (from the test's own thread, which
// the server does not outlive) and ended after the last test. Throws, saying why,
// when it cannot start, and so does every later call: each test that needs it fails
// with the reason.
PostgresServer& test_postgres();

// A database of the calling test's own on test_postgres(), so that no test sees
// another's rows; dropped when it goes, with any sessions still open on it.
class TestDatabase {
public:
    TestDatabase();
    // A copy of `original`, made by the server from it as a template: nothing may be
    // connected to `original` meanwhile.
    explicit TestDatabase(const TestDatabase* original);
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    std::string uri() const { return server_.uri(name_); }
    PostgresServer& server() const { return server_; }

private:
    PostgresServer& server_;
    std::string name_;
};

}  // namespace testing_support
