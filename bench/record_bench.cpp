// What the record of attempts costs: the time each answer's durable commit adds to
// the Enter that confirms it, for one program alone and for many programs on one
// database, each answering once within the same second, round after round, as the
// programs of a lab might at worst. Each program is a process of its own that records
// through the same calls the test makes; it reports every commit's time, and whether
// anything stayed unwritten.
//
//   record_bench [PROGRAMS [ROUNDS]]   by default 200 programs, 5 rounds
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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
    for (clock_gettime(CLOCK_REALTIME, &t); t.tv_sec < second; clock_gettime(CLOCK_REALTIME, &t)) usleep(1000);
}

// One program: opens the record as the test does, begins an attempt, and answers once
// in each of `rounds` seconds, at a random moment of it. Writes each commit's
// milliseconds to `out`, then -1 for a refused start or -2 for answers left unwritten.
[[noreturn]] void run_program(const std::string& database, int number, int rounds, time_t start, int out) {
    std::optional<record::OpenAttempt> resumed;
    std::string error;
    if (!record::open(database, "candidate" + std::to_string(number), "bench", resumed, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        const double refused = -1;
        (void)!write(out, &refused, sizeof refused);
        _exit(1);
    }
    record::attempt_began(start);
    for (int n = 1; n <= rounds; ++n) {
        wait_for_second(start + n - 1);
        usleep(static_cast<useconds_t>(std::rand() % 1000000));
        const double before = now_ms();
        record::question_answered({n, 'A', n % 2 == 0, n});
        const double took = now_ms() - before;
        (void)!write(out, &took, sizeof took);
    }
    if (record::unwritten() > 0) {
        const double lost = -2;
        (void)!write(out, &lost, sizeof lost);
    }
    _exit(0);
}

struct Figures {
    std::vector<double> commits;
    int refused = 0, unfinished = 0;
};

Figures measure(const fs::path& folder, int programs, int rounds) {
    const std::string database = (folder / ("bench" + std::to_string(programs) + ".db")).string();
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) std::exit(1);
    const time_t start = time(nullptr) + 2;  // time for every program to open the record
    for (int i = 0; i < programs; ++i)
        if (fork() == 0) {
            close(pipe_fds[0]);
            std::srand(static_cast<unsigned>(i + 1));
            run_program(database, i, rounds, start, pipe_fds[1]);
        }
    close(pipe_fds[1]);
    Figures figures;
    for (double value; read(pipe_fds[0], &value, sizeof value) == sizeof value;) {
        if (value == -1) ++figures.refused;
        else if (value == -2) ++figures.unfinished;
        else figures.commits.push_back(value);
    }
    close(pipe_fds[0]);
    while (wait(nullptr) > 0) {
    }
    std::sort(figures.commits.begin(), figures.commits.end());
    return figures;
}

void print(const char* label, int programs, const Figures& f) {
    std::printf("%-24s %9d %8zu %9.2f %9.2f %9.2f %8d %11d\n", label, programs, f.commits.size(), percentile(f.commits, 0.5),
                percentile(f.commits, 0.99), f.commits.empty() ? 0.0 : f.commits.back(), f.refused, f.unfinished);
}

}  // namespace

int main(int argc, char** argv) {
    const int programs = argc > 1 ? std::atoi(argv[1]) : 200;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    char pattern[] = "/tmp/cstest-record-bench-XXXXXX";
    const fs::path folder = mkdtemp(pattern);
    std::printf("The record: each answer's durable commit, in milliseconds (the time it adds to an Enter).\n"
                "  commits: answers committed; median, p99, slowest: their times; refused: programs that\n"
                "  could not open the record; unwritten: programs left with answers not written.\n");
    std::printf("%-24s %9s %8s %9s %9s %9s %8s %11s\n", "", "programs", "commits", "median", "p99", "slowest", "refused",
                "unwritten");
    std::fprintf(stderr, "record_bench: one program, %d answers...\n", rounds);
    print("one program alone", 1, measure(folder, 1, rounds));
    std::fprintf(stderr, "record_bench: %d programs, each answering once a second for %d seconds...\n", programs, rounds);
    print("programs at once", programs, measure(folder, programs, rounds));
    fs::remove_all(folder);
    return 0;
}
