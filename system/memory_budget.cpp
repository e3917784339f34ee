/*
 * Counts the bytes that MemoryShare objects report across the process and compares the total with
 * a budget. A share adds or subtracts only its difference from what it held before, so shares can
 * change from several threads without a lock. The budget is the one set, or else one worked out
 * from physical memory and the process limits.
 */
#include "system/memory_budget.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <limits>

namespace kes {
namespace {

std::atomic<std::size_t> g_held{0};
// Zero means that none is set, so setting zero brings back the worked-out budget.
std::atomic<std::size_t> g_budget_set{0};

std::size_t three_quarters(unsigned long long bytes) {
    const auto most = static_cast<unsigned long long>(std::numeric_limits<std::size_t>::max());
    // Dividing first avoids overflow, at the cost of rounding down: 10 gives 6.
    return static_cast<std::size_t>(std::min(bytes, most) / 4 * 3);
}

std::size_t worked_out_budget() {
    std::size_t budget = std::numeric_limits<std::size_t>::max();
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    // Half the physical memory: the process holds more than its populations
    // (copies while a store grows, the rest of the run), and a machine is
    // often shared.
    if (pages > 0 && page_size > 0)
        budget = static_cast<std::size_t>(std::min(
            static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(page_size) / 2,
            static_cast<unsigned long long>(std::numeric_limits<std::size_t>::max())));
    // The smallest bound wins: 16 GiB of memory allows 8 GiB, but an address-space limit of 8 GiB
    // lowers that to 6 GiB.
    for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        struct rlimit limit {};
        if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
            budget = std::min(budget, three_quarters(limit.rlim_cur));
    }
    return budget;
}

}  // namespace

std::size_t memory_budget() {
    const std::size_t set = g_budget_set.load(std::memory_order_relaxed);
    if (set != 0) return set;
    static const std::size_t worked_out = worked_out_budget();
    return worked_out;
}

void set_memory_budget(std::size_t bytes) { g_budget_set.store(bytes, std::memory_order_relaxed); }

std::size_t memory_held() { return g_held.load(std::memory_order_relaxed); }

bool MemoryShare::change(std::size_t bytes) {
    std::size_t total;
    if (bytes > held_)
        total = g_held.fetch_add(bytes - held_, std::memory_order_relaxed) + (bytes - held_);
    else
        total = g_held.fetch_sub(held_ - bytes, std::memory_order_relaxed) - (held_ - bytes);
    // The new size stays counted even when the result is false, until the share is changed again
    // or released.
    held_ = bytes;
    return total <= memory_budget();
}

void MemoryShare::release() {
    if (held_ != 0) g_held.fetch_sub(held_, std::memory_order_relaxed);
    held_ = 0;
}

}  // namespace kes
