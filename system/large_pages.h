#pragma once
#include <cstddef>
#include <new>
#include <vector>

namespace kes {

// Where the process asks for large pages, so that memory read at scattered
// places costs few address-translation misses, and where not (small memory,
// whose rounding to large pages would hold more than it uses):
// - a table of records by record id (LargePageAllocator below) of
//   kLargePageBytes or more is mapped pages of its own, starting on a large
//   page; a smaller one is heap memory;
// - a room that grows without copying (system/growing_room.h) of
//   kMappedRoomBytes or more is mapped pages, which it moves as it grows; a
//   smaller one is heap memory.
// Mapped memory is asked for in large pages (ask_for_large_pages) and gets
// them where the system gives them.
inline constexpr std::size_t kLargePageBytes = std::size_t{2} << 20;
inline constexpr std::size_t kMappedRoomBytes = std::size_t{1} << 20;

// Asks the system to back these mapped pages with large pages (transparent
// huge pages); where it gives none, nothing changes.
void ask_for_large_pages(void* data, std::size_t bytes);

// Whole pages of the system for `bytes`; std::bad_alloc for more than can be had.
std::size_t page_rounded(std::size_t bytes);

// Memory for a table: mapped from kLargePageBytes on (above). Throws
// std::bad_alloc when no room can be had.
// `align` is the alignment the records need; a mapped table starts on a
// large page, which serves any.
void* allocate_in_large_pages(std::size_t bytes, std::size_t align);
void release_large_pages(void* data, std::size_t bytes, std::size_t align);

template <class T>
struct LargePageAllocator {
    using value_type = T;
    LargePageAllocator() = default;
    template <class U>
    LargePageAllocator(const LargePageAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
        return static_cast<T*>(allocate_in_large_pages(n * sizeof(T), alignof(T)));
    }
    void deallocate(T* data, std::size_t n) noexcept {
        release_large_pages(data, n * sizeof(T), alignof(T));
    }

    template <class U>
    bool operator==(const LargePageAllocator<U>&) const noexcept {
        return true;
    }
};

template <class T>
using LargePageVector = std::vector<T, LargePageAllocator<T>>;

}  // namespace kes
