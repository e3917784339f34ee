#include "system/growing_room.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace kes {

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
        data = mremap(data_, bytes_, bytes, MREMAP_MAYMOVE);
        if (data == MAP_FAILED) throw std::bad_alloc();
    } else {
        data = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (data == MAP_FAILED) throw std::bad_alloc();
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
