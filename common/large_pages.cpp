#include "common/large_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace kes {

namespace {

// The room a mapped table takes: whole large pages.
std::size_t mapped_size(std::size_t bytes) {
    return (bytes + kLargePageBytes - 1) / kLargePageBytes * kLargePageBytes;
}

}  // namespace

void* allocate_in_large_pages(std::size_t bytes) {
    if (bytes < kLargePageBytes) return ::operator new(bytes);
    if (bytes > static_cast<std::size_t>(-1) - 2 * kLargePageBytes) throw std::bad_alloc();
    const std::size_t size = mapped_size(bytes);
    // Map one large page more than needed, then give back the parts before
    // the first boundary of a large page and after the table's end.
    const std::size_t taken = size + kLargePageBytes;
    void* mapped = mmap(nullptr, taken, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    const auto at = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (at + kLargePageBytes - 1) / kLargePageBytes * kLargePageBytes;
    if (aligned > at) munmap(mapped, aligned - at);
    if (aligned + size < at + taken)
        munmap(reinterpret_cast<void*>(aligned + size), at + taken - aligned - size);
    void* data = reinterpret_cast<void*>(aligned);
    madvise(data, size, MADV_HUGEPAGE);
    return data;
}

void release_large_pages(void* data, std::size_t bytes) {
    if (data == nullptr) return;
    if (bytes < kLargePageBytes)
        ::operator delete(data);
    else
        munmap(data, mapped_size(bytes));
}

}  // namespace kes
