#include "backoff.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <thread>
#include <utility>

namespace record {
namespace {

// The clock in nanoseconds, as a part of a seed.
std::uint64_t clock_nanoseconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u + static_cast<std::uint64_t>(now.tv_nsec);
}

struct Generator {
    std::mt19937_64 engine;
    pid_t seeded_in = -1;

    std::mt19937_64& for_this_process() {
        if (seeded_in != getpid()) {
            seeded_in = getpid();
            std::seed_seq seed{static_cast<std::uint64_t>(seeded_in), clock_nanoseconds(CLOCK_REALTIME),
                               clock_nanoseconds(CLOCK_MONOTONIC),
                               static_cast<std::uint64_t>(std::hash<std::thread::id>{}(std::this_thread::get_id()))};
            engine.seed(seed);
        }
        return engine;
    }
};

thread_local Generator generator;

}  // namespace

std::chrono::microseconds jittered(std::chrono::microseconds least, std::chrono::microseconds most) {
    std::uniform_int_distribution<std::int64_t> between(least.count(), most.count());
    return std::chrono::microseconds(between(generator.for_this_process()));
}

Patience::Patience(std::chrono::milliseconds limit, std::function<void()> on_long_wait, const std::atomic<bool>* cancelled)
    : started_(std::chrono::steady_clock::now()), limit_(limit), on_long_wait_(std::move(on_long_wait)),
      cancelled_(cancelled) {}

bool Patience::wait_a_moment() {
    using namespace std::chrono_literals;
    const auto waited = std::chrono::steady_clock::now() - started_;
    if (waited >= limit_ || cancelled()) return false;
    if (on_long_wait_ && waited >= kLongWait) std::exchange(on_long_wait_, nullptr)();
    // A writer holds a record's lock for a millisecond or two: a wait a little shorter
    // or longer than that finds it free soon after it is. A lock held for longer (an
    // examiner's transaction) is looked at less often, every 20 ms at most.
    const auto longer = std::min<std::int64_t>(1 + waited / 100ms, 10);
    std::this_thread::sleep_for(jittered(500us * longer, 2000us * longer));
    return true;
}

}  // namespace record
