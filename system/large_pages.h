#pragma once
#include <cstddef>
#include <new>
#include <vector>

namespace kes {

// Whole pages of the system for `bytes`; std::bad_alloc for more than can be had.
std::size_t page_rounded(std::size_t bytes);

// Memory for the large per-record tables that every monthly pass reads at
// scattered places. A table of kLargePageBytes or more is mapped pages of its
// own, starting on a large page and asked for in large pages (where the
// system gives them), so that reading it at random costs few
// address-translation misses; a smaller one is heap memory. Throws
// std::bad_alloc when no room can be had.
inline constexpr std::size_t kLargePageBytes = std::size_t{2} << 20;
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
