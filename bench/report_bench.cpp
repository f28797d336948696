// The report at a centre's scale: a record of simulated finished attempts of the built
// material, written straight into the record's tables, then read and reported on by
// the commands' own code - the figures and the page, with and without the copying
// screen - each measurement in a process of its own, for its time and its peak memory.
//
//   report_bench [ATTEMPTS ...]      (default: 1000 10000)
//   report_bench --record PATH ATTEMPTS   only writes such a record at PATH (for the
//                                         README's picture of the report)
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fingerprint.h"
#include "forms.h"
#include "format.h"
#include "pairs.h"
#include "record.h"
#include "simulated.h"
#include "statistics.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Letters are looked up here by question number, so built_key starts at element 1; in the string
// it returns, question n sits at index n - 1.
const char kKey[format::kQuestions + 1] =
#include "answer_key.inc"
    ;

std::string built_key() { return std::string(kKey + 1, format::kQuestions); }

bool execute(sqlite3* db, const std::string& sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK; }

// A record of `attempts` simulated sittings: made by the program's own writer (so that
// its tables are the current version's), then filled in one transaction.
void write_record(const std::string& path, int attempts) {
    std::string error;
    // The writer is only tested, not kept: the object returned ends with this condition, before
    // the file is opened again below.
    if (!record::Writer::open(path, "bench", material::built_fingerprint(), std::nullopt, record::this_seat(),
                              [](const std::string&) {}, error)) {
        std::fprintf(stderr, "report_bench: %s\n", error.c_str());
        std::exit(1);
    }
    const report::AnswerTable table = report_test::simulate({attempts, format::kQuestions, 2027, built_key()});
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // Without the explicit transaction SQLite would commit each INSERT on its own, and the fill
    // would take far longer.
    execute(db, "BEGIN");
    sqlite3_stmt* attempt = nullptr;
    sqlite3_stmt* answer = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO attempts (candidate, material, started, ended, ending, correct, wrong, score, grade) "
                       "VALUES (?, ?, ?, ?, 'finished', ?, ?, ?, ?)",
                       -1, &attempt, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO answers (attempt, question, letter, correct, seconds) VALUES (?, ?, ?, ?, ?)", -1,
                       &answer, nullptr);
    const std::string material = material::built_fingerprint();
    for (std::size_t s = 0; s < table.sittings.size(); ++s) {
        const report::Sitting& sitting = table.sittings[s];
        // Sittings start a minute apart and each lasts 5400 seconds, so neighbours overlap:
        // sitting 2 starts 120 seconds after sitting 0.
        const std::int64_t started = 1798761600 + static_cast<std::int64_t>(s) * 60;
        int right = 0;
        // Questions count from 1 and the key from 0, so question 1 is compared with key[0]; each
        // match adds one.
        for (const auto& [number, letter] : sitting.letters) right += letter == table.key[static_cast<std::size_t>(number - 1)];
        sqlite3_bind_text(attempt, 1, sitting.candidate.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(attempt, 2, material.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(attempt, 3, started);
        sqlite3_bind_int64(attempt, 4, started + 5400);
        sqlite3_bind_int(attempt, 5, right);
        // Whatever is not right is stored as wrong, so a question with no letter would count here
        // too.
        sqlite3_bind_int(attempt, 6, format::kQuestions - right);
        sqlite3_bind_int(attempt, 7, sitting.score);
        sqlite3_bind_text(attempt, 8, sitting.grade.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(attempt);
        // A statement that has been stepped must be reset before new values can be bound to it for
        // the next sitting.
        sqlite3_reset(attempt);
        // Read before the answers go in, since inserting them can replace the connection's last
        // row id; every answer of this sitting refers to this one.
        const sqlite3_int64 id = sqlite3_last_insert_rowid(db);
        for (const auto& [number, letter] : sitting.letters) {
            const char text[2] = {letter, 0};
            sqlite3_bind_int64(answer, 1, id);
            sqlite3_bind_int(answer, 2, number);
            // SQLITE_TRANSIENT makes SQLite copy the letter, as the two-character buffer lives
            // only for this pass of the loop.
            sqlite3_bind_text(answer, 3, text, 1, SQLITE_TRANSIENT);
            sqlite3_bind_int(answer, 4, letter == table.key[static_cast<std::size_t>(number - 1)]);
            sqlite3_bind_int(answer, 5, number * 60);
            sqlite3_step(answer);
            sqlite3_reset(answer);
        }
    }
    // Both statements are finalized before the connection is closed; sqlite3_close refuses with
    // SQLITE_BUSY while one remains.
    sqlite3_finalize(attempt);
    sqlite3_finalize(answer);
    if (!execute(db, "COMMIT")) {
        std::fprintf(stderr, "report_bench: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
    sqlite3_close(db);
}

// The record read and reported on as `cstest report --html` does; the seconds it took.
double report_on(const std::string& path, bool pairs) {
    // The clock starts before the record is read, so the figure covers reading, converting,
    // computing and building the page.
    const Clock::time_point start = Clock::now();
    std::vector<record::Sitting> sittings;
    std::string error;
    int elsewhere = 0;
    if (!record::read_sittings(path, material::built_fingerprint(), sittings, elsewhere, error)) {
        std::fprintf(stderr, "report_bench: %s\n", error.c_str());
        std::exit(1);
    }
    report::AnswerTable table;
    table.key = built_key();
    for (const record::Sitting& s : sittings) {
        report::Sitting sitting;
        sitting.candidate = s.candidate;
        sitting.started = s.started;
        sitting.ended = s.ended;
        sitting.score = s.score;
        sitting.grade = s.grade;
        for (const record::Answer& answer : s.answers) sitting.letters[answer.question] = answer.letter;
        table.sittings.push_back(std::move(sitting));
    }
    const report::Figures figures = report::figures(table);
    // Without pairs an empty screen goes to the page, so the two runs differ only in the screening
    // and what the page makes of it.
    const report::PairScreen screen = pairs ? report::screen_pairs(table) : report::PairScreen{};
    const std::string page = report::report_html(figures, screen, {});
    // Using the page's emptiness and the count checks that every sitting read was reported on.
    // Leaving here sends no time through the pipe, so in_a_child reports -1 seconds.
    if (page.empty() || figures.count != static_cast<int>(sittings.size())) std::exit(1);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A negative time means that the child ended without sending one.
struct Measured {
    double seconds = 0;
    long peak_mb = 0;
};

// `work` in a child process of its own: its time, and the child's peak resident memory.
template <typename Work>
Measured in_a_child(Work work) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) std::exit(1);
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_fds[0]);
        const double seconds = work();
        if (write(pipe_fds[1], &seconds, sizeof seconds) != sizeof seconds) _exit(1);
        // _exit skips the flushing of stdio buffers copied from the parent at the fork, which
        // could otherwise print the parent's pending output a second time.
        _exit(0);
    }
    // The parent gives up its write end before reading; while it held one, a child that died
    // without writing would leave the read below waiting for ever.
    close(pipe_fds[1]);
    Measured measured;
    if (read(pipe_fds[0], &measured.seconds, sizeof measured.seconds) != sizeof measured.seconds) measured.seconds = -1;
    close(pipe_fds[0]);
    int status = 0;
    rusage usage{};
    // wait4 gives the usage of this child alone, where getrusage over all children would give the
    // largest so far. Linux counts ru_maxrss in kilobytes, so 204800 becomes 200 MB.
    wait4(child, &status, 0, &usage);
    measured.peak_mb = usage.ru_maxrss / 1024;
    return measured;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--record") {
        write_record(argv[2], std::atoi(argv[3]));
        return 0;
    }
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes = {1000, 10000};
    std::printf("The report over a record of simulated finished attempts (80 answers each): reading the record,\n"
                "the figures and the page, in a process of its own each, without and with the copying screen\n"
                "(every ordered pair of attempts); seconds of wall time and the process's peak memory.\n\n");
    std::printf("%10s %14s %10s %14s %10s %8s\n", "attempts", "without pairs", "peak MB", "with pairs", "peak MB", "ratio");
    for (const int attempts : sizes) {
        // mkdtemp writes the name it chose over the X's, so the pattern is a writable array, made
        // afresh for each size.
        char pattern[] = "/tmp/cstest-report-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return 1;
        const std::string path = (fs::path(pattern) / "lab.db").string();
        // The record is made in a child too, which keeps the simulated table out of the parent,
        // whose memory every later child starts from. The 0.0 only satisfies in_a_child, and its
        // result is dropped.
        in_a_child([&] {
            write_record(path, attempts);
            return 0.0;
        });
        const Measured without = in_a_child([&] { return report_on(path, false); });
        const Measured with = in_a_child([&] { return report_on(path, true); });
        // The ratio is the time with pairs over the time without: 2.0 s against 0.5 s prints 4.0.
        std::printf("%10d %14.3f %10ld %14.3f %10ld %8.1f\n", attempts, without.seconds, without.peak_mb, with.seconds,
                    with.peak_mb, with.seconds / without.seconds);
        // Flushed so that a row shows as soon as it is measured and is not left in the buffer that
        // the next fork copies.
        std::fflush(stdout);
        fs::remove_all(pattern);
    }
    return 0;
}
