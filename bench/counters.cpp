#include "counters.h"

#include <initializer_list>

#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace bench {
namespace {

int open_counter(std::uint64_t event) {
    perf_event_attr attr{};
    attr.size = sizeof attr;
    attr.type = PERF_TYPE_HARDWARE;
    attr.config = event;
    attr.disabled = 1;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    return static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
}

std::uint64_t read_counter(int fd) {
    std::uint64_t value = 0;
    return read(fd, &value, sizeof value) == sizeof value ? value : 0;
}

}  // namespace

HardwareCounters::HardwareCounters()
    : instructions_(open_counter(PERF_COUNT_HW_INSTRUCTIONS)), branch_misses_(open_counter(PERF_COUNT_HW_BRANCH_MISSES)) {}

HardwareCounters::~HardwareCounters() {
    if (instructions_ >= 0) close(instructions_);
    if (branch_misses_ >= 0) close(branch_misses_);
}

void HardwareCounters::start() {
    if (!available()) return;
    for (const int fd : {instructions_, branch_misses_}) {
        ioctl(fd, PERF_EVENT_IOC_RESET, 0);
        ioctl(fd, PERF_EVENT_IOC_ENABLE, 0);
    }
}

void HardwareCounters::stop() {
    if (!available()) return;
    for (const int fd : {instructions_, branch_misses_}) ioctl(fd, PERF_EVENT_IOC_DISABLE, 0);
    instructions += read_counter(instructions_);
    branch_misses += read_counter(branch_misses_);
}

}  // namespace bench
