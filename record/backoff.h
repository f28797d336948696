// Waiting for a record that another program holds: short sleeps of a random length, so
// that the programs waiting for one record do not all wake at the same moment, and a
// limit to the whole wait.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>

namespace record {

// A random wait between `least` and `most`, drawn from a generator of this program's
// own: seeded from its process id and the clock at its first use in each process (a
// child of fork draws its own), and apart for each thread.
std::chrono::microseconds jittered(std::chrono::microseconds least, std::chrono::microseconds most);

// One wait for a record, from its construction on.
class Patience {
public:
    // Gives up once `limit` has passed since construction, or at once when `cancelled`
    // is set. `on_long_wait` is told once, when the wait passes kLongWait.
    explicit Patience(std::chrono::milliseconds limit, std::function<void()> on_long_wait = {},
                      const std::atomic<bool>* cancelled = nullptr);

    // Sleeps a moment and returns true, or returns false at once when the wait is over.
    bool wait_a_moment();
    std::chrono::milliseconds limit() const { return limit_; }
    // Whether the wait is called off, whatever is left of it.
    bool cancelled() const { return cancelled_ != nullptr && cancelled_->load(); }

    static constexpr std::chrono::milliseconds kLongWait{500};

private:
    std::chrono::steady_clock::time_point started_;
    std::chrono::milliseconds limit_;
    std::function<void()> on_long_wait_;
    const std::atomic<bool>* cancelled_;
};

}  // namespace record
