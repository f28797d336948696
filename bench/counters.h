// Hardware event counts (instructions, branch misses) of one process or of this
// thread, in user space: figures that a busy or throttled machine does not blur the
// way it blurs time. Where the system allows no counting, `available()` is false and
// every count reads 0.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace bench {

class HardwareCounters {
public:
    // Counts from now on; pid 0 is the calling thread.
    explicit HardwareCounters(pid_t pid = 0);
    ~HardwareCounters();
    HardwareCounters(const HardwareCounters&) = delete;
    HardwareCounters& operator=(const HardwareCounters&) = delete;

    bool available() const { return instructions_ >= 0 && branch_misses_ >= 0; }

    struct Counts {
        std::uint64_t instructions = 0, branch_misses = 0;
    };
    Counts read() const;  // so far

private:
    int instructions_ = -1, branch_misses_ = -1;  // event descriptors
};

}  // namespace bench
