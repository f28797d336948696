// What the record of attempts costs, measured on programs that record through the same
// writer the test uses, each a process of its own, on one database:
//   - one program alone, answering once a second;
//   - many programs answering once a second each, at random moments of it;
//   - the burst: every program's Enter at the same instant, second after second;
//   - many programs starting at the same instant, then answering at random moments;
//   - a record held: another connection keeps the write lock for the first seconds.
// For each: how long a start waited for the record, how long each Enter waited for the
// record (the time it adds to the Enter), how long each answer took to be committed
// durably (but for the record held), how many programs were refused at the start, and
// how many ended with answers unwritten.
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
#include <string>
#include <vector>

#include "percentile.h"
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
    std::string error;
    const double opening = now_ms();
    // One attempt each, as the lab's launcher allows.
    record::Writer writer = record::Writer::open(database, "candidate" + std::to_string(number), "bench", 1,
                                                 record::this_seat(), [](const std::string&) {}, error);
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
};

Figures measure(const fs::path& folder, const Scenario& scenario) {
    static int run = 0;
    const std::string database = (folder / ("bench" + std::to_string(++run) + ".db")).string();
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) std::exit(1);
    // Time to start every process, then time for every program to open the record.
    const time_t open_at = time(nullptr) + 2 + scenario.programs / 300;
    const Schedule when{open_at, open_at + 3};
    for (int i = 0; i < scenario.programs; ++i)
        if (fork() == 0) {
            close(pipe_fds[0]);
            run_program(database, i, scenario, when, pipe_fds[1]);
        }
    if (scenario.held_seconds > 0 && fork() == 0) hold_record(database, when.first_round, scenario.held_seconds);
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
    while (wait(nullptr) > 0) {
    }
    for (auto* times : {&figures.starts, &figures.enters, &figures.commits}) std::sort(times->begin(), times->end());
    return figures;
}

// A time, or a dash where none was taken.
std::string ms(const std::vector<double>& sorted, double p) {
    if (sorted.empty()) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", p >= 1 ? sorted.back() : percentile(sorted, p));
    return text;
}

void print(const Scenario& scenario, const Figures& f) {
    std::printf("%-28s %8d %7zu %8s %7s %7s %7s %8s %8s %8s %7d %9d\n", scenario.label.c_str(), scenario.programs,
                f.enters.size(), ms(f.starts, 1).c_str(), ms(f.enters, 0.5).c_str(), ms(f.enters, 0.99).c_str(),
                ms(f.enters, 1).c_str(), ms(f.commits, 0.5).c_str(), ms(f.commits, 0.99).c_str(), ms(f.commits, 1).c_str(),
                f.refused, f.unwritten);
    std::fflush(stdout);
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
                "  answers not written at their end.\n");
    std::printf("%-28s %8s %7s %8s %7s %7s %7s %8s %8s %8s %7s %9s\n", "", "programs", "answers", "start", "Enter", "p99",
                "slowest", "commit", "p99", "slowest", "refused", "unwritten");
    const std::string many = std::to_string(programs);
    const Scenario scenarios[] = {
        {"one program alone", 1, rounds},
        {many + " at random moments", programs, rounds},
        {many + ", every Enter at once", programs, rounds, true},
        {"400 starting at once", 400, rounds},
        {"600 starting at once", 600, rounds},
        {"20, the record held 3 s", 20, rounds, false, 3, false},
    };
    for (const Scenario& scenario : scenarios) {
        std::fprintf(stderr, "record_bench: %s, %d rounds...\n", scenario.label.c_str(), scenario.rounds);
        print(scenario, measure(folder, scenario));
    }
    fs::remove_all(folder);
    return 0;
}
