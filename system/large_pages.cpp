/*
 * Passes on the request for large pages, ignoring its result, and rounds sizes up to whole system
 * pages.
 */
#include "system/large_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <limits>
#include <new>

namespace kes {

void ask_for_large_pages(void* data, std::size_t bytes) { madvise(data, bytes, MADV_HUGEPAGE); }

std::size_t page_rounded(std::size_t bytes) {
    static const std::size_t page = [] {
        const long size = sysconf(_SC_PAGESIZE);
        return size > 0 ? static_cast<std::size_t>(size) : std::size_t{4096};
    }();
    // Guards the sum below against wrapping. With 4096-byte pages, 5000 becomes 8192.
    if (bytes > std::numeric_limits<std::size_t>::max() - page) throw std::bad_alloc();
    return (bytes + page - 1) / page * page;
}

}  // namespace kes
