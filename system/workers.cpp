/*
 * Sizes a set of threads from the affinity mask, the task count and the memory budget, and reads
 * the calling thread's CPU clock.
 */
#include "system/workers.h"

#include <sched.h>
#include <time.h>

#include <algorithm>
#include <thread>

#include "system/memory_budget.h"

namespace kes {

unsigned usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<unsigned>(n);
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

unsigned bounded_workers(unsigned wanted, std::size_t tasks, std::size_t room) {
    const unsigned cores = usable_cores();
    std::size_t n = wanted == 0 ? cores : std::min(wanted, cores);
    n = std::min(n, tasks);
    // A room of 0 skips this limit, and with it a division by zero.
    if (room > 0) n = std::min(n, memory_budget() / room);
    // No tasks, or a budget below one room, gives 0 here, raised to 1.
    return static_cast<unsigned>(std::max<std::size_t>(n, 1));
}

double thread_cpu_seconds() {
    timespec t{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0) return 0.0;
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace kes
