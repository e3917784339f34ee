#include "system/growing_room.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>

namespace kes {
namespace {

// An array keeps its contents while it grows from heap memory into mapped
// pages and on, each time without a second copy of its records.
TEST(GrowingArray, GrowsAcrossTheThresholdKeepingItsContents) {
    GrowingArray<std::uint64_t> table;
    const std::size_t n = 3 * kMappedRoomBytes / sizeof(std::uint64_t) + 5;
    for (std::size_t i = 0; i < n; ++i) table.push_back(i * 2654435761u);
    EXPECT_GE(table.capacity() * sizeof(std::uint64_t), kMappedRoomBytes);
    ASSERT_EQ(table.size(), n);
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(table[i], i * 2654435761u) << i;
    table.resize(10);
    EXPECT_EQ(table.back(), std::uint64_t{9} * 2654435761u);
    table.assign(4, 7u);
    EXPECT_EQ(table.size(), 4u);
    EXPECT_EQ(table[3], 7u);
    GrowingArray<std::uint64_t> moved = std::move(table);
    EXPECT_EQ(moved.size(), 4u);
    EXPECT_EQ(moved[0], 7u);
}

// Records aligned to a cache line stay so in a small array (heap memory)
// as in a mapped one, through their growth; new records are value-initialised.
TEST(GrowingArray, KeepsTheAlignmentAndTheDefaultsOfItsRecords) {
    struct alignas(64) Line {
        int first = 5;
        char bytes[60];
    };
    GrowingArray<Line> table;
    for (const std::size_t n : {1u, 3u, 1000u, 40000u}) {
        table.resize(n);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(table.data()) % 64, 0u) << n;
        EXPECT_EQ(table.back().first, 5);
    }
}

TEST(GrowingArray, RoomThatCannotBeHadIsBadAllocAndChangesNothing) {
    GrowingArray<std::uint64_t> table;
    table.push_back(3);
    EXPECT_THROW(table.reserve(static_cast<std::size_t>(-1) / 4), std::bad_alloc);
    EXPECT_THROW(table.reserve(std::size_t{1} << 50), std::bad_alloc);  // beyond the address space
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0], 3u);
}

}  // namespace
}  // namespace kes
