#include "system/large_pages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>

namespace kes {
namespace {

// A table keeps its contents while it grows from heap memory into mapped
// large pages, and once mapped it starts on a large page boundary.
TEST(LargePages, TableGrowsAcrossTheThresholdKeepingItsContents) {
    LargePageVector<std::uint64_t> table;
    const std::size_t n = 3 * kLargePageBytes / sizeof(std::uint64_t) + 5;
    bool mapped = false;
    for (std::size_t i = 0; i < n; ++i) {
        table.push_back(i * 2654435761u);
        if (table.capacity() * sizeof(std::uint64_t) >= kLargePageBytes) {
            mapped = true;
            ASSERT_EQ(reinterpret_cast<std::uintptr_t>(table.data()) % kLargePageBytes, 0u) << i;
        }
    }
    EXPECT_TRUE(mapped);
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(table[i], i * 2654435761u) << i;

    // A copy and a move give back what they hold to the right place.
    LargePageVector<std::uint64_t> copy = table;
    EXPECT_EQ(copy, table);
    LargePageVector<std::uint64_t> moved = std::move(copy);
    EXPECT_EQ(moved.back(), table.back());
    table.resize(10);
    table.shrink_to_fit();
    EXPECT_EQ(table[9], std::uint64_t{9} * 2654435761u);
}

// Records aligned to a cache line stay so in a small table (heap memory)
// as in a mapped one.
TEST(LargePages, TablesKeepTheAlignmentOfTheirRecords) {
    struct alignas(64) Line {
        char bytes[64];
    };
    for (const std::size_t n : {1u, 3u, 1000u, 40000u}) {
        LargePageVector<Line> table(n);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(table.data()) % 64, 0u) << n;
    }
}

TEST(LargePages, RoomThatCannotBeHadIsBadAlloc) {
    LargePageAllocator<std::uint64_t> allocator;
    EXPECT_THROW(allocator.allocate(static_cast<std::size_t>(-1) / 4), std::bad_alloc);
    EXPECT_THROW(allocator.allocate(std::size_t{1} << 50),
                 std::bad_alloc);  // beyond the address space
}

}  // namespace
}  // namespace kes
