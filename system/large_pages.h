#pragma once
#include <cstddef>

namespace kes {

// Where the process asks for large pages, so that memory read at scattered
// places costs few address-translation misses, and where not (small memory,
// whose rounding to large pages would hold more than it uses): a room that
// grows without copying (system/growing_room.h: the population store's
// tables of persons and records by id, and its worm arenas) of
// kMappedRoomBytes or more is mapped pages, which it moves as it grows; a
// smaller one is heap memory. Mapped memory starts on a large page (of
// kLargePageBytes), where it stays as it grows, and is asked for in large
// pages (ask_for_large_pages): it gets them where the system gives them.
inline constexpr std::size_t kMappedRoomBytes = std::size_t{1} << 20;
inline constexpr std::size_t kLargePageBytes = std::size_t{2} << 20;

// Asks the system to back these mapped pages with large pages (transparent
// huge pages); where it gives none, nothing changes.
void ask_for_large_pages(void* data, std::size_t bytes);

// Whole pages of the system for `bytes`; std::bad_alloc for more than can be had.
std::size_t page_rounded(std::size_t bytes);

}  // namespace kes
