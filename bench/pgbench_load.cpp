/*
 * Runs pgbench as a child process against a PostgreSQL database and turns its transaction logs
 * into sorted commit times and a duration. A PgbenchFolder holds the script, pgbench's output and
 * the logs, so it must outlive the runs that use it. The table has to be made before the first
 * run, since the script inserts into it. Each run builds the arguments, waits for pgbench to end,
 * then reads and deletes the logs; the printing functions work on the figures this returns.
 */
#include "pgbench_load.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "percentile.h"

namespace bench {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTable = "CREATE TABLE pgbench_answers (id bigserial PRIMARY KEY, client int NOT NULL, at timestamptz NOT NULL)";
constexpr const char* kTransaction = "INSERT INTO pgbench_answers (client, at) VALUES (:client_id, now());\n";
// Must differ from the start of the folder's other names: with the dot that read_logs adds,
// "transactions.4711" matches but "transaction.sql" does not.
constexpr const char* kLogPrefix = "transactions";

// Runs pgbench with `args`, its output kept in `folder`; throws what it said if it
// fails, as it does when any transaction fails.
void run_program(const std::vector<std::string>& args, const fs::path& folder) {
    const std::string output = (folder / "pgbench.txt").string();
    const pid_t child = fork();
    if (child == 0) {
        // Output goes to a file rather than a pipe, so the parent can simply wait without having
        // to drain it.
        const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        std::vector<char*> argv;
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only if execv fails; the parent then sees a non-zero status and throws. _exit
        // skips flushing the stdio buffers copied from the parent, which would print their text
        // twice.
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal fails WIFEXITED and so throws too.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
    std::ifstream in(output);
    throw std::runtime_error("pgbench failed:\n" + std::string(std::istreambuf_iterator<char>(in), {}));
}

// One line of pgbench's log: client, transaction, microseconds from its start (with a
// rate, from when it was due) to its end, script, the end's seconds and microseconds,
// and with a rate the microseconds it started late, which are pgbench's, not the
// server's.
void add_transaction(const std::string& line, bool rate_limited, PgbenchFigures& figures, double& first_end, double& last_end) {
    std::istringstream fields(line);
    std::string client, number, script;
    double took = 0, end_seconds = 0, end_micros = 0, late = 0;
    fields >> client >> number >> took >> script >> end_seconds >> end_micros;
    if (rate_limited) fields >> late;
    // With a rate, 5200 microseconds taken and 1200 late give 4.0 ms; without one, late stays 0.
    figures.commits.push_back((took - late) / 1000);
    const double end = end_seconds + end_micros / 1e6;
    first_end = std::min(first_end, end);
    last_end = std::max(last_end, end);
}

// pgbench writes a log for each of its threads.
PgbenchFigures read_logs(const fs::path& folder, bool rate_limited) {
    PgbenchFigures figures;
    // Starting values beyond any real time, so the first line read replaces both.
    double first_end = 1e300, last_end = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind(std::string(kLogPrefix) + ".", 0) != 0) continue;
        std::ifstream log(entry.path());
        for (std::string line; std::getline(log, line);) add_transaction(line, rate_limited, figures, first_end, last_end);
        // The next run in the same folder would otherwise count these transactions again.
        fs::remove(entry.path());
    }
    // percentile and print_pgbench's slowest figure, taken from the back, both need ascending
    // order.
    std::sort(figures.commits.begin(), figures.commits.end());
    figures.seconds = figures.commits.empty() ? 0 : last_end - first_end;
    return figures;
}

}  // namespace

const testing_support::PostgresSettings kDurableServer = {
    {"fsync", "on"}, {"synchronous_commit", "on"}, {"max_connections", "600"}};

// The rate is shared by all clients, so 400 clients at 400 a second make about one each.
PgbenchLoad once_a_second(int clients) { return {"once a second each", clients}; }
PgbenchLoad as_fast_as_they_can() { return {"as fast as they can", 0}; }

PgbenchFolder::PgbenchFolder() {
    // mkdtemp writes the chosen name over the X's in place, so path_ is set from pattern only
    // afterwards.
    std::string pattern = (fs::temp_directory_path() / "cstest-pgbench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a folder for pgbench's files");
    path_ = pattern;
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before pgbench opens it.
    std::ofstream(path_ / "transaction.sql") << kTransaction;
}

PgbenchFolder::~PgbenchFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

void make_pgbench_table(const std::string& uri) {
    const testing_support::PgSession::Reply made = testing_support::run_on_server(uri, kTable);
    if (!made.ok) throw std::runtime_error(made.error);
}

PgbenchFigures run_pgbench(const std::string& uri, const PgbenchLoad& load, int clients, int seconds,
                           const PgbenchFolder& folder) {
    // hardware_concurrency may return 0, hence the floor of 1. With 16 hardware threads, 400
    // clients get 16 jobs and 4 clients get 4.
    const int threads = std::min(clients, static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    std::vector<std::string> args = {testing_support::postgres_programs() + "/pgbench", "--no-vacuum",
                                     "--file=" + (folder.path() / "transaction.sql").string(),
                                     "--client=" + std::to_string(clients), "--jobs=" + std::to_string(threads),
                                     "--time=" + std::to_string(seconds), "--log",
                                     "--log-prefix=" + (folder.path() / kLogPrefix).string()};
    // The same test, rate above 0, tells read_logs below to expect the lateness field.
    if (load.rate > 0) args.push_back("--rate=" + std::to_string(load.rate));
    args.push_back(uri);
    run_program(args, folder.path());
    return read_logs(folder.path(), load.rate > 0);
}

void print_pgbench_heading() {
    std::printf("PostgreSQL alone, for comparison: pgbench on the same cluster, each transaction one row\n"
                "inserted; its commits in milliseconds. commits/s: over the run; median, p99, slowest:\n"
                "each commit's time, without pgbench's own delay in starting it.\n");
    std::printf("%-24s %9s %8s %10s %9s %9s %9s\n", "", "clients", "commits", "commits/s", "median", "p99", "slowest");
}

void print_pgbench(const PgbenchLoad& load, int clients, const PgbenchFigures& f) {
    // A single commit spans 0 seconds, so the rate prints as 0 rather than dividing by zero.
    const double per_second = f.seconds > 0 ? static_cast<double>(f.commits.size()) / f.seconds : 0;
    std::printf("%-24s %9d %8zu %10.0f %9.2f %9.2f %9.2f\n", load.label, clients, f.commits.size(), per_second,
                percentile(f.commits, 0.5), percentile(f.commits, 0.99), f.commits.empty() ? 0.0 : f.commits.back());
    std::fflush(stdout);
}

}  // namespace bench
