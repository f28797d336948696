/*
 * Opens one perf event per figure at construction, reads the running totals on request and closes
 * the descriptors at destruction; a failed open stays as -1, which the later steps test for.
 */
#include "counters.h"

#include <linux/perf_event.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace bench {
namespace {

int open_counter(pid_t pid, std::uint64_t event) {
    perf_event_attr attr{};
    attr.size = sizeof attr;
    attr.type = PERF_TYPE_HARDWARE;
    attr.config = event;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    // CPU -1 follows the thread onto whichever processor runs it, and group -1 keeps the two
    // events independent. As attr.disabled is left 0, counting starts here.
    return static_cast<int>(syscall(SYS_perf_event_open, &attr, pid, -1, -1, 0));
}

std::uint64_t read_counter(int fd) {
    std::uint64_t value = 0;
    return fd >= 0 && ::read(fd, &value, sizeof value) == sizeof value ? value : 0;
}

}  // namespace

HardwareCounters::HardwareCounters(pid_t pid)
    : instructions_(open_counter(pid, PERF_COUNT_HW_INSTRUCTIONS)),
      branch_misses_(open_counter(pid, PERF_COUNT_HW_BRANCH_MISSES)) {}

HardwareCounters::~HardwareCounters() {
    if (instructions_ >= 0) close(instructions_);
    if (branch_misses_ >= 0) close(branch_misses_);
}

HardwareCounters::Counts HardwareCounters::read() const {
    // One failed open zeroes both figures, even if the other event is counting.
    if (!available()) return {};
    return {read_counter(instructions_), read_counter(branch_misses_)};
}

}  // namespace bench
