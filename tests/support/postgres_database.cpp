#include "postgres_database.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace testing_support {

namespace {

// Nothing is flushed to disk: the tests end the server's processes, never the
// machine, and what a process wrote outlives it in the system's cache.
const PostgresSettings kTestSettings = {{"fsync", "off"}};

struct BinaryServer {
    std::unique_ptr<PostgresServer> server;
    std::string failure;  // why it could not start, once it has failed
};

BinaryServer& binary_server() {
    static BinaryServer binary;
    return binary;
}

class EndServerAfterLastTest : public testing::Environment {
public:
    void TearDown() override { binary_server().server.reset(); }
};

[[maybe_unused]] testing::Environment* const end_server_after_last_test =
    testing::AddGlobalTestEnvironment(new EndServerAfterLastTest);

int databases_made = 0;

}  // namespace

PostgresServer& test_postgres() {
    BinaryServer& binary = binary_server();
    if (!binary.server && binary.failure.empty()) {
        try {
            binary.server = std::make_unique<PostgresServer>(kTestSettings);
        } catch (const std::runtime_error& failed) {
            binary.failure = failed.what();
        }
    }
    if (!binary.server) throw std::runtime_error(binary.failure);
    return *binary.server;
}

TestDatabase::TestDatabase() : TestDatabase(nullptr) {}

TestDatabase::TestDatabase(const TestDatabase* original)
    : server_(test_postgres()), name_("test_" + std::to_string(++databases_made)) {
    const PgSession::Reply made =
        run_on_server(server_.uri(), "CREATE DATABASE " + name_ + (original ? " TEMPLATE " + original->name_ : ""));
    if (!made.ok) throw std::runtime_error("cannot make the test's database " + name_ + ": " + made.error);
}

TestDatabase::~TestDatabase() {
    if (!server_.running()) return;  // a test that left the server down: the cluster goes whole at the end
    const PgSession::Reply dropped = run_on_server(server_.uri(), "DROP DATABASE " + name_ + " WITH (FORCE)");
    if (!dropped.ok) ADD_FAILURE() << "cannot drop the test's database " << name_ << ": " << dropped.error;
}

}  // namespace testing_support
