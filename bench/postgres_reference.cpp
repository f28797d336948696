// What PostgreSQL alone makes of the record's load on this machine, for reading the
// record's own figures beside: pgbench (pgbench_load.h) on a throwaway durable cluster.
// Two loads: every client inserting about once a second at random moments, and every
// client inserting as fast as it can. record_bench runs the same loads in its own run.
//
//   postgres_reference [CLIENTS [SECONDS]]   by default 400 clients, 10 seconds a load
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "pgbench_load.h"

int main(int argc, char** argv) {
    const int clients = argc > 1 ? std::atoi(argv[1]) : 400;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
    try {
        const bench::PgbenchFolder folder;
        std::fprintf(stderr, "postgres_reference: starting a durable PostgreSQL cluster...\n");
        testing_support::PostgresServer server(bench::kDurableServer);
        bench::make_pgbench_table(server.uri());
        bench::print_pgbench_heading();
        for (const bench::PgbenchLoad& load : {bench::once_a_second(clients), bench::as_fast_as_they_can()}) {
            std::fprintf(stderr, "postgres_reference: %d clients %s for %d seconds...\n", clients, load.label, seconds);
            bench::print_pgbench(load, clients, bench::run_pgbench(server.uri(), load, clients, seconds, folder));
        }
    } catch (const std::runtime_error& failed) {
        std::fprintf(stderr, "postgres_reference: %s\n", failed.what());
        return 1;
    }
    return 0;
}
