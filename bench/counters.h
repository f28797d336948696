// Hardware event counts of this thread (instructions, branch misses) in user space, for
// figures that a busy or throttled machine does not blur the way it blurs time. Where
// the system allows no counting, `available()` is false and the counts stay 0.
#pragma once

#include <cstdint>

namespace bench {

class HardwareCounters {
public:
    HardwareCounters();
    ~HardwareCounters();
    HardwareCounters(const HardwareCounters&) = delete;
    HardwareCounters& operator=(const HardwareCounters&) = delete;

    bool available() const { return instructions_ >= 0 && branch_misses_ >= 0; }
    void start();
    void stop();  // adds what was counted since start()

    std::uint64_t instructions = 0, branch_misses = 0;

private:
    int instructions_ = -1, branch_misses_ = -1;  // event descriptors
};

}  // namespace bench
