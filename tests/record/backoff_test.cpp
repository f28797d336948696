// The waits of a program that finds the record held: apart for every program, within
// their bounds, and given up when the wait is over.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "backoff.h"

namespace {

using namespace std::chrono_literals;
using Waits = std::vector<std::int64_t>;

Waits draw() {
    Waits waits;
    for (int i = 0; i < 16; ++i) waits.push_back(record::jittered(500us, 2000us).count());
    return waits;
}

// The waits a process started by fork draws, as each program of a lab is started (and
// each of the benchmark's).
Waits drawn_in_a_child() {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        const Waits waits = draw();
        (void)!write(fds[1], waits.data(), waits.size() * sizeof waits[0]);
        _exit(0);
    }
    close(fds[1]);
    Waits waits;
    for (std::int64_t wait; read(fds[0], &wait, sizeof wait) == sizeof wait;) waits.push_back(wait);
    close(fds[0]);
    waitpid(child, nullptr, 0);
    return waits;
}

TEST(Backoff, TwoProgramsWaitApart) {
    // This process draws first: a generator seeded once and handed down by fork would
    // give each child this one's next waits.
    const Waits here = draw();
    const Waits first = drawn_in_a_child(), second = drawn_in_a_child();
    ASSERT_EQ(first.size(), here.size());
    ASSERT_EQ(second.size(), here.size());
    EXPECT_NE(first, second);
    EXPECT_NE(first, draw()) << "a child drew its parent's next waits";
    for (const Waits* waits : {&here, &first, &second})
        for (const std::int64_t wait : *waits) {
            EXPECT_GE(wait, 500);
            EXPECT_LE(wait, 2000);
        }
}

TEST(Backoff, PatienceEndsAtItsLimitAndSaysOnceThatTheWaitIsLong) {
    int told = 0;
    const auto started = std::chrono::steady_clock::now();
    record::Patience patience(700ms, [&told] { ++told; });
    while (patience.wait_a_moment()) {
    }
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(waited, 700ms);
    EXPECT_LT(waited, 1500ms);
    EXPECT_EQ(told, 1);

    const std::atomic<bool> cancelled{true};
    record::Patience stopped(10s, {}, &cancelled);
    EXPECT_FALSE(stopped.wait_a_moment()) << "a cancelled wait goes on";
}

}  // namespace
