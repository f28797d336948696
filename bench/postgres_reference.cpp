// What PostgreSQL alone makes of the record's load on this machine, for reading the
// record's own figures beside: pgbench on a throwaway cluster as durable as a
// centre's server (fsync and synchronous_commit on) with room for a lab's programs
// (max_connections 500), each transaction one row inserted, as an answer is. Two
// loads: every client inserting about once a second at random moments (pgbench's rate
// schedule), and every client inserting as fast as it can. Each commit's time is read
// from pgbench's log of every transaction.
//
//   postgres_reference [CLIENTS [SECONDS]]   by default 400 clients, 10 seconds a load
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "percentile.h"
#include "postgres_server.h"

namespace {

namespace fs = std::filesystem;

const testing_support::PostgresSettings kDurable = {
    {"fsync", "on"}, {"synchronous_commit", "on"}, {"max_connections", "500"}};

constexpr const char* kTable = "CREATE TABLE answers (id bigserial PRIMARY KEY, client int NOT NULL, at timestamptz NOT NULL)";
constexpr const char* kTransaction = "INSERT INTO answers (client, at) VALUES (:client_id, now());\n";
constexpr const char* kLogPrefix = "transactions";

struct Load {
    const char* label;
    int rate;  // transactions a second over all clients; 0 for as fast as they can
};

struct Figures {
    std::vector<double> commits;  // milliseconds, sorted
    double seconds = 0;           // from the first commit to the last
};

// Runs pgbench with `args`, its output kept in `folder`; throws what it said if it
// fails, as it does when any transaction fails.
void run_pgbench(const std::vector<std::string>& args, const fs::path& folder) {
    const std::string output = (folder / "pgbench.txt").string();
    const pid_t child = fork();
    if (child == 0) {
        const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        std::vector<char*> argv;
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
    std::ifstream in(output);
    throw std::runtime_error("pgbench failed:\n" + std::string(std::istreambuf_iterator<char>(in), {}));
}

// One line of pgbench's log: client, transaction, microseconds from its start (with a
// rate, from when it was due) to its end, script, the end's seconds and microseconds,
// and with a rate the microseconds it started late, which are pgbench's, not the
// server's.
void add_transaction(const std::string& line, bool rate_limited, Figures& figures, double& first_end, double& last_end) {
    std::istringstream fields(line);
    std::string client, number, script;
    double took = 0, end_seconds = 0, end_micros = 0, late = 0;
    fields >> client >> number >> took >> script >> end_seconds >> end_micros;
    if (rate_limited) fields >> late;
    figures.commits.push_back((took - late) / 1000);
    const double end = end_seconds + end_micros / 1e6;
    first_end = std::min(first_end, end);
    last_end = std::max(last_end, end);
}

// pgbench writes a log for each of its threads.
Figures read_logs(const fs::path& folder, bool rate_limited) {
    Figures figures;
    double first_end = 1e300, last_end = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind(std::string(kLogPrefix) + ".", 0) != 0) continue;
        std::ifstream log(entry.path());
        for (std::string line; std::getline(log, line);) add_transaction(line, rate_limited, figures, first_end, last_end);
        fs::remove(entry.path());
    }
    std::sort(figures.commits.begin(), figures.commits.end());
    figures.seconds = figures.commits.empty() ? 0 : last_end - first_end;
    return figures;
}

Figures measure(const std::string& uri, const Load& load, int clients, int seconds, const fs::path& folder) {
    const int threads = std::min(clients, static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    std::vector<std::string> args = {testing_support::postgres_programs() + "/pgbench", "--no-vacuum",
                                     "--file=" + (folder / "transaction.sql").string(), "--client=" + std::to_string(clients),
                                     "--jobs=" + std::to_string(threads), "--time=" + std::to_string(seconds), "--log",
                                     "--log-prefix=" + (folder / kLogPrefix).string()};
    if (load.rate > 0) args.push_back("--rate=" + std::to_string(load.rate));
    args.push_back(uri);
    run_pgbench(args, folder);
    return read_logs(folder, load.rate > 0);
}

void print(const Load& load, int clients, const Figures& f) {
    const double per_second = f.seconds > 0 ? static_cast<double>(f.commits.size()) / f.seconds : 0;
    std::printf("%-24s %9d %8zu %10.0f %9.2f %9.2f %9.2f\n", load.label, clients, f.commits.size(), per_second,
                percentile(f.commits, 0.5), percentile(f.commits, 0.99), f.commits.empty() ? 0.0 : f.commits.back());
}

fs::path folder_for_pgbench() {
    std::string pattern = (fs::temp_directory_path() / "cstest-pgbench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a folder for pgbench's files");
    return pattern;
}

// Both loads on a durable cluster of their own, with pgbench's files in `folder`.
void measure_both(int clients, int seconds, const fs::path& folder) {
    std::ofstream(folder / "transaction.sql") << kTransaction;
    std::fprintf(stderr, "postgres_reference: starting a durable PostgreSQL cluster...\n");
    testing_support::PostgresServer server(kDurable);
    const testing_support::PgSession::Reply made = testing_support::run_on_server(server.uri(), kTable);
    if (!made.ok) throw std::runtime_error(made.error);
    std::printf("PostgreSQL alone, for comparison: pgbench on a throwaway cluster with fsync and\n"
                "synchronous_commit on, each transaction one row inserted; its commits in milliseconds.\n"
                "  commits/s: over the run; median, p99, slowest: each commit's time, without pgbench's\n"
                "  own delay in starting it.\n");
    std::printf("%-24s %9s %8s %10s %9s %9s %9s\n", "", "clients", "commits", "commits/s", "median", "p99", "slowest");
    for (const Load& load : {Load{"once a second each", clients}, Load{"as fast as they can", 0}}) {
        std::fprintf(stderr, "postgres_reference: %d clients %s for %d seconds...\n", clients, load.label, seconds);
        print(load, clients, measure(server.uri(), load, clients, seconds, folder));
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int clients = argc > 1 ? std::atoi(argv[1]) : 400;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
    fs::path folder;
    int status = 0;
    try {
        folder = folder_for_pgbench();
        measure_both(clients, seconds, folder);
    } catch (const std::runtime_error& failed) {
        std::fprintf(stderr, "postgres_reference: %s\n", failed.what());
        status = 1;
    }
    if (!folder.empty()) fs::remove_all(folder);
    return status;
}
