// What the record of attempts costs, measured on programs that record through the same
// writer the test uses, each a process of its own, on one database, an SQLite file or
// a PostgreSQL database on a durable throwaway cluster (fsync on, as a centre's server):
//   - one program alone, answering once a second;
//   - many programs answering once a second each, at random moments of it;
//   - the burst: every program's Enter at the same instant, second after second;
//   - many programs starting at the same instant, or within two seconds, then
//     answering at random moments;
//   - a record held: another connection keeps the write lock for the first seconds.
// For each: how long a start waited for the record, how long each Enter waited for the
// record (the time it adds to the Enter), how long each answer took to be committed
// durably (but for the record held), how many programs were refused at the start, how
// many ended with answers unwritten, and how many answers the record lacks at the end.
// On PostgreSQL, pgbench's figures for the same kind of load on the same cluster come
// first, and the record's p99s are given as multiples of them.
//
//   record_bench [PROGRAMS [ROUNDS]]   by default 200 programs, 5 rounds
#include <sqlite3.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "percentile.h"
#include "pgbench_load.h"
#include "postgres_server.h"
#include "record.h"

namespace {

namespace fs = std::filesystem;

double now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Waits until `second` of the wall clock has begun.
void wait_for_second(time_t second) {
    timespec t{};
    for (clock_gettime(CLOCK_REALTIME, &t); t.tv_sec < second; clock_gettime(CLOCK_REALTIME, &t)) usleep(200);
}

// What a program reports to the benchmark, one at a time through a pipe.
struct Sample {
    enum Kind { kStart, kEnter, kCommit, kRefused, kUnwritten } kind;
    double ms = 0;
};

void report(int out, Sample::Kind kind, double ms = 0) {
    const Sample sample{kind, ms};
    (void)!write(out, &sample, sizeof sample);
}

struct Scenario {
    std::string label;
    int programs = 1, rounds = 5;
    bool burst = false;    // every Enter at the start of its second, else at a random moment
    int held_seconds = 0;  // another connection holds the write lock this long from the first round
    // Each program waits for its answer's commit, to time it, before the next round. Not
    // while the record is held: the test's program goes on answering then.
    bool times_commits = true;
    int start_spread_ms = 0;  // the programs start at random moments this long, else at once
};

// When the programs open the record, and when their first round begins.
struct Schedule {
    time_t open_at, first_round;
};

// One program: opens the record as the test does at `open_at`, begins an attempt, and
// answers once in each round's second.
[[noreturn]] void run_program(const std::string& database, int number, const Scenario& scenario, Schedule when, int out) {
    std::mt19937 moments(static_cast<unsigned>(number + 1));  // the benchmark's own, never the program's back-off
    std::uniform_int_distribution<int> microseconds(0, 999999);
    wait_for_second(when.open_at);
    if (scenario.start_spread_ms > 0)
        usleep(static_cast<useconds_t>(std::uniform_int_distribution<int>(0, scenario.start_spread_ms * 1000 - 1)(moments)));
    std::string error;
    const double opening = now_ms();
    // One attempt each, as the lab's launcher allows.
    record::Writer writer = record::Writer::open(database, "candidate" + std::to_string(number), "bench", 1,
                                                 [](const std::string&) {}, error);
    if (!writer) {
        std::fprintf(stderr, "%s\n", error.c_str());
        report(out, Sample::kRefused);
        _exit(1);
    }
    report(out, Sample::kStart, now_ms() - opening);
    writer.attempt_began(when.first_round);
    for (int n = 1; n <= scenario.rounds; ++n) {
        wait_for_second(when.first_round + n - 1);
        if (!scenario.burst) usleep(static_cast<useconds_t>(microseconds(moments)));
        const double before = now_ms();
        writer.question_answered({n, 'A', n % 2 == 0, n});
        report(out, Sample::kEnter, now_ms() - before);
        if (scenario.times_commits && writer.written_within(record::Writer::kEndWaitMs))
            report(out, Sample::kCommit, now_ms() - before);
    }
    if (!writer.close([](const std::string&) {})) report(out, Sample::kUnwritten);
    _exit(0);
}

// Another connection that holds the record's write lock for `seconds` from `from`.
[[noreturn]] void hold_record(const std::string& database, time_t from, int seconds) {
    wait_for_second(from);
    sqlite3* db = nullptr;
    sqlite3_open(database.c_str(), &db);
    sqlite3_busy_timeout(db, 10000);
    sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
    sleep(static_cast<unsigned>(seconds));
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    _exit(0);
}

struct Figures {
    std::vector<double> starts, enters, commits;
    int refused = 0, unwritten = 0;
    long lost = 0;  // answers told that the record lacks at the end
};

// Where a scenario's record is made: a file in a folder, or a database on a server.
class Records {
public:
    explicit Records(fs::path folder) : folder_(std::move(folder)) {}
    explicit Records(const testing_support::PostgresServer& server) : server_(&server) {}
    std::string next() {
        const std::string name = "bench" + std::to_string(++made_);
        if (server_ == nullptr) return (folder_ / (name + ".db")).string();
        const testing_support::PgSession::Reply made = testing_support::run_on_server(server_->uri(), "CREATE DATABASE " + name);
        if (!made.ok) throw std::runtime_error(made.error);
        return server_->uri(name);
    }
    bool on_server() const { return server_ != nullptr; }

private:
    fs::path folder_;
    const testing_support::PostgresServer* server_ = nullptr;
    int made_ = 0;
};

long answers_in(const std::string& database) {
    std::vector<record::AnswerRow> rows;
    std::string error;
    if (!record::read_answers(database, rows, error)) std::fprintf(stderr, "record_bench: %s\n", error.c_str());
    return static_cast<long>(rows.size());
}

Figures measure(Records& records, const Scenario& scenario) {
    const std::string database = records.next();
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) std::exit(1);
    // Time to start every process, then time for every program to open the record.
    const time_t open_at = time(nullptr) + 2 + scenario.programs / 300;
    const int spread_seconds = (scenario.start_spread_ms + 999) / 1000;
    const Schedule when{open_at, open_at + 3 + spread_seconds};
    std::vector<pid_t> children;  // not the server's, which outlives each scenario
    for (int i = 0; i < scenario.programs; ++i) {
        const pid_t child = fork();
        if (child == 0) {
            close(pipe_fds[0]);
            run_program(database, i, scenario, when, pipe_fds[1]);
        }
        children.push_back(child);
    }
    if (scenario.held_seconds > 0) {
        const pid_t holder = fork();
        if (holder == 0) hold_record(database, when.first_round, scenario.held_seconds);
        children.push_back(holder);
    }
    close(pipe_fds[1]);
    Figures figures;
    for (Sample sample; read(pipe_fds[0], &sample, sizeof sample) == sizeof sample;) {
        switch (sample.kind) {
        case Sample::kStart: figures.starts.push_back(sample.ms); break;
        case Sample::kEnter: figures.enters.push_back(sample.ms); break;
        case Sample::kCommit: figures.commits.push_back(sample.ms); break;
        case Sample::kRefused: ++figures.refused; break;
        case Sample::kUnwritten: ++figures.unwritten; break;
        }
    }
    close(pipe_fds[0]);
    for (const pid_t child : children) waitpid(child, nullptr, 0);
    for (auto* times : {&figures.starts, &figures.enters, &figures.commits}) std::sort(times->begin(), times->end());
    figures.lost = static_cast<long>(figures.enters.size()) - answers_in(database);
    return figures;
}

// A time, or a dash where none was taken.
std::string ms(const std::vector<double>& sorted, double p) {
    if (sorted.empty()) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", p >= 1 ? sorted.back() : percentile(sorted, p));
    return text;
}

void print_heading() {
    std::printf("%-32s %8s %7s %8s %7s %7s %7s %8s %8s %8s %7s %9s %5s\n", "", "programs", "answers", "start", "Enter",
                "p99", "slowest", "commit", "p99", "slowest", "refused", "unwritten", "lost");
}

void print(const Scenario& scenario, const Figures& f) {
    std::printf("%-32s %8d %7zu %8s %7s %7s %7s %8s %8s %8s %7d %9d %5ld\n", scenario.label.c_str(), scenario.programs,
                f.enters.size(), ms(f.starts, 1).c_str(), ms(f.enters, 0.5).c_str(), ms(f.enters, 0.99).c_str(),
                ms(f.enters, 1).c_str(), ms(f.commits, 0.5).c_str(), ms(f.commits, 0.99).c_str(), ms(f.commits, 1).c_str(),
                f.refused, f.unwritten, f.lost);
    std::fflush(stdout);
}

Figures run(Records& records, const Scenario& scenario) {
    std::fprintf(stderr, "record_bench: %s%s, %d rounds...\n", records.on_server() ? "PostgreSQL, " : "",
                 scenario.label.c_str(), scenario.rounds);
    Figures figures = measure(records, scenario);
    print(scenario, figures);
    return figures;
}

// 400 programs as a lab starts them, within two seconds, then answering at random
// moments; and their Enters all at one instant.
constexpr int kLab = 400;
const Scenario kLabStarting{"400 starting within 2 s", kLab, 5, false, 0, true, 2000};
const Scenario kLabBurst{"400, every Enter at once", kLab, 5, true, 0, true, 2000};

// The record's p99 as a multiple of pgbench's, beside the goal.
void print_ratio(const char* what, const Figures& record, const bench::PgbenchFigures& engine, double goal) {
    const double mine = percentile(record.commits, 0.99), its = percentile(engine.commits, 0.99);
    std::printf("  %-44s %8.2f / %6.2f ms = %5.1f times (goal: at most %.0f)\n", what, mine, its,
                its > 0 ? mine / its : 0.0, goal);
}

// The same lab on PostgreSQL, after pgbench's loads on the same cluster.
void measure_on_postgres(int rounds) {
    std::fprintf(stderr, "record_bench: starting a durable PostgreSQL cluster...\n");
    const testing_support::PostgresServer server(bench::kDurableServer);
    const bench::PgbenchFolder folder;
    bench::make_pgbench_table(server.uri());
    std::printf("\n");
    bench::print_pgbench_heading();
    bench::PgbenchFigures engine[2];
    const bench::PgbenchLoad loads[2] = {bench::once_a_second(kLab), bench::as_fast_as_they_can()};
    for (int i = 0; i < 2; ++i) {
        std::fprintf(stderr, "record_bench: pgbench, %d clients %s...\n", kLab, loads[i].label);
        engine[i] = bench::run_pgbench(server.uri(), loads[i], kLab, 10, folder);
        bench::print_pgbench(loads[i], kLab, engine[i]);
    }
    std::printf("\nThe record on the same PostgreSQL cluster, in milliseconds, as above.\n");
    print_heading();
    Records records(server);
    Scenario starting = kLabStarting, burst = kLabBurst;
    starting.rounds = burst.rounds = rounds;
    const Figures at_random = run(records, starting), at_once = run(records, burst);
    std::printf("The record's commit p99 beside PostgreSQL's own:\n");
    print_ratio("answers at random moments / pgbench once a second", at_random, engine[0], 5);
    print_ratio("every Enter at once / pgbench as fast as it can", at_once, engine[1], 5);
}

}  // namespace

int main(int argc, char** argv) {
    const int programs = argc > 1 ? std::atoi(argv[1]) : 200;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    char pattern[] = "/tmp/cstest-record-bench-XXXXXX";
    const fs::path folder = mkdtemp(pattern);
    std::printf("The record, in milliseconds. start: the slowest program's wait to open the record; Enter: what\n"
                "  recording adds to an Enter (median, p99, slowest); commit: from the Enter until the answer is\n"
                "  committed durably; refused: programs that could not start; unwritten: programs left with\n"
                "  answers not written at their end; lost: answers the record lacks at the end.\n"
                "An SQLite file:\n");
    print_heading();
    const std::string many = std::to_string(programs);
    const Scenario scenarios[] = {
        {"one program alone", 1, rounds},
        {many + " at random moments", programs, rounds},
        {many + ", every Enter at once", programs, rounds, true},
        {"400 starting at once", 400, rounds},
        {"600 starting at once", 600, rounds},
        {"20, the record held 3 s", 20, rounds, false, 3, false},
        kLabStarting,
        kLabBurst,
    };
    Records files(folder);
    for (const Scenario& scenario : scenarios) run(files, scenario);
    int status = 0;
    try {
        measure_on_postgres(rounds);
    } catch (const std::runtime_error& failed) {
        std::fprintf(stderr, "record_bench: %s\n", failed.what());
        status = 1;
    }
    fs::remove_all(folder);
    return status;
}
