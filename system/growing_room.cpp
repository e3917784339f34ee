#include "system/growing_room.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kes {
namespace {

// Fresh mapped memory of `bytes` (whole pages) that starts on a large page,
// so that the system can back all of it with large pages: one large page
// more is mapped, and the parts before the first boundary of a large page
// and after the end are given back.
void* map_on_large_page(std::size_t bytes) {
    if (bytes > static_cast<std::size_t>(-1) - kLargePageBytes) throw std::bad_alloc();
    const std::size_t taken = bytes + kLargePageBytes;
    void* mapped = mmap(nullptr, taken, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    const auto at = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t start = (at + kLargePageBytes - 1) / kLargePageBytes * kLargePageBytes;
    if (start > at) munmap(mapped, start - at);
    if (start + bytes < at + taken)
        munmap(reinterpret_cast<void*>(start + bytes), at + taken - start - bytes);
    return reinterpret_cast<void*>(start);
}

}  // namespace

GrowingRoom::GrowingRoom(const GrowingRoom& other) : align_(other.align_) {
    if (other.used_ == 0) return;
    grow(other.used_);
    std::memcpy(data_, other.data_, other.used_);
    used_ = other.used_;
}

void GrowingRoom::grow(std::size_t bytes) {
    if (bytes <= bytes_) return;
    if (bytes < kMappedBytes) {
        void* data;
        if (align_ <= alignof(std::max_align_t)) {
            data = std::realloc(data_, bytes);
            if (data == nullptr) throw std::bad_alloc();
        } else {
            // An over-aligned start: aligned memory of a multiple of the alignment.
            bytes = (bytes + align_ - 1) / align_ * align_;
            data = std::aligned_alloc(align_, bytes);
            if (data == nullptr) throw std::bad_alloc();
            if (used_ > 0) std::memcpy(data, data_, used_);
            std::free(data_);
        }
        data_ = data;
        bytes_ = bytes;
        return;
    }
    bytes = page_rounded(bytes);
    void* data;
    if (bytes_ >= kMappedBytes) {
        // In place where the addresses after the room are free; else its
        // pages move, without a copy, to a place that starts on a large page.
        data = mremap(data_, bytes_, bytes, 0);
        if (data == MAP_FAILED) {
            void* place = map_on_large_page(bytes);
            data = mremap(data_, bytes_, bytes, MREMAP_MAYMOVE | MREMAP_FIXED, place);
            if (data == MAP_FAILED) {
                munmap(place, bytes);
                throw std::bad_alloc();
            }
        }
    } else {
        data = map_on_large_page(bytes);
        if (used_ > 0) std::memcpy(data, data_, used_);
        std::free(data_);
    }
    // A new room's pages are then faulted in and cleared a large page at a time.
    ask_for_large_pages(data, bytes);
    data_ = data;
    bytes_ = bytes;
}

void GrowingRoom::release() {
    if (bytes_ >= kMappedBytes)
        munmap(data_, bytes_);
    else
        std::free(data_);
    data_ = nullptr;
    bytes_ = 0;
    used_ = 0;
}

}  // namespace kes
