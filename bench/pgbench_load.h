// PostgreSQL alone under the record's kind of load, measured by pgbench: transactions
// of one row inserted, as an answer is, on a cluster as durable as a centre's server
// (fsync and synchronous_commit on) with room for a lab's programs. Each commit's time
// is read from pgbench's log of every transaction. For postgres_reference, and for
// record_bench to print beside the record's own figures.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "postgres_server.h"

namespace bench {

// The settings of a centre's server: durable, with room for 500 programs and more.
extern const testing_support::PostgresSettings kDurableServer;

struct PgbenchLoad {
    const char* label;
    int rate;  // transactions a second over all clients; 0 for as fast as they can
};
// Every client inserting about once a second at random moments (pgbench's rate
// schedule), and every client inserting as fast as it can.
PgbenchLoad once_a_second(int clients);
PgbenchLoad as_fast_as_they_can();

struct PgbenchFigures {
    std::vector<double> commits;  // milliseconds, sorted
    double seconds = 0;           // from the first commit to the last
};

// A folder of pgbench's files, removed with them when it goes.
class PgbenchFolder {
public:
    PgbenchFolder();
    ~PgbenchFolder();
    PgbenchFolder(const PgbenchFolder&) = delete;
    PgbenchFolder& operator=(const PgbenchFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Makes the table the load inserts into, in the database of `uri`; throws
// std::runtime_error if it cannot.
void make_pgbench_table(const std::string& uri);

// Runs `load` with `clients` for `seconds` on the database of `uri`; throws
// std::runtime_error with what pgbench said if it fails.
PgbenchFigures run_pgbench(const std::string& uri, const PgbenchLoad& load, int clients, int seconds,
                           const PgbenchFolder& folder);

// The table's heading, then a row a load.
void print_pgbench_heading();
void print_pgbench(const PgbenchLoad& load, int clients, const PgbenchFigures& figures);

}  // namespace bench
