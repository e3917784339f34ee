#include "system/large_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <limits>

namespace kes {

void ask_for_large_pages(void* data, std::size_t bytes) { madvise(data, bytes, MADV_HUGEPAGE); }

std::size_t page_rounded(std::size_t bytes) {
    static const std::size_t page = [] {
        const long size = sysconf(_SC_PAGESIZE);
        return size > 0 ? static_cast<std::size_t>(size) : std::size_t{4096};
    }();
    if (bytes > std::numeric_limits<std::size_t>::max() - page) throw std::bad_alloc();
    return (bytes + page - 1) / page * page;
}

void* allocate_in_large_pages(std::size_t bytes, std::size_t align) {
    if (bytes < kLargePageBytes) return ::operator new (bytes, std::align_val_t{align});
    if (bytes > static_cast<std::size_t>(-1) - 2 * kLargePageBytes) throw std::bad_alloc();
    // The table starts on a large page; the part of its last large page
    // that it does not fill is small pages, so that it holds no more than the
    // pages it asked for. Map one large page more than needed, then give back
    // the parts before the first boundary of a large page and after the
    // table's end.
    const std::size_t size = page_rounded(bytes);
    const std::size_t taken = size + kLargePageBytes;
    void* mapped = mmap(nullptr, taken, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    const auto at = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (at + kLargePageBytes - 1) / kLargePageBytes * kLargePageBytes;
    if (aligned > at) munmap(mapped, aligned - at);
    if (aligned + size < at + taken)
        munmap(reinterpret_cast<void*>(aligned + size), at + taken - aligned - size);
    void* data = reinterpret_cast<void*>(aligned);
    ask_for_large_pages(data, size);
    return data;
}

void release_large_pages(void* data, std::size_t bytes, std::size_t align) {
    if (data == nullptr) return;
    if (bytes < kLargePageBytes)
        ::operator delete (data, std::align_val_t{align});
    else
        munmap(data, page_rounded(bytes));
}

}  // namespace kes
