#include "system/workers.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "system/memory_budget.h"

namespace kes {
namespace {

// Workers are bounded by the tasks, the cores and the memory budget, in
// whichever order they bind, and never fall below one.
TEST(Workers, BoundedByTheTasksTheCoresAndTheMemoryBudget) {
    const unsigned cores = usable_cores();
    ASSERT_GE(cores, 1u);
    set_memory_budget(std::size_t{1} << 50);
    EXPECT_EQ(bounded_workers(0, 100000), cores);
    EXPECT_EQ(bounded_workers(4096, 100000), cores);
    EXPECT_EQ(bounded_workers(4096, 2), std::min(2u, cores));
    EXPECT_EQ(bounded_workers(1, 100000), 1u);
    set_memory_budget(3 * kWorkerRoom);
    EXPECT_EQ(bounded_workers(4096, 100000), std::min(3u, cores));
    EXPECT_EQ(bounded_workers(4096, 100000, 0), cores);
    set_memory_budget(kWorkerRoom / 2);
    EXPECT_EQ(bounded_workers(4096, 100000), 1u);
    set_memory_budget(0);
}

}  // namespace
}  // namespace kes
