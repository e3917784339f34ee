#pragma once
#include <cstddef>
#include <utility>

#include "system/large_pages.h"

namespace kes {

// Raw memory for records that are trivially copyable, which keeps its
// contents as it grows: a large room is mapped pages of its own (in large
// pages: system/large_pages.h), which the system moves to a larger place
// without copying them (a vector copies them all each time it grows); a
// small one is taken from the heap. The bytes in use are at the front; bytes
// beyond those written are undefined.
class GrowingRoom {
public:
    // A room this large or larger is mapped pages of its own: growing it
    // moves the pages, not their contents. A smaller one is heap memory.
    static constexpr std::size_t kMappedBytes = kMappedRoomBytes;

    GrowingRoom() = default;
    GrowingRoom(const GrowingRoom& other);
    GrowingRoom(GrowingRoom&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)),
          bytes_(std::exchange(other.bytes_, 0)),
          used_(std::exchange(other.used_, 0)) {}
    GrowingRoom& operator=(const GrowingRoom& other) {
        if (this != &other) *this = GrowingRoom(other);
        return *this;
    }
    GrowingRoom& operator=(GrowingRoom&& other) noexcept {
        if (this != &other) {
            release();
            data_ = std::exchange(other.data_, nullptr);
            bytes_ = std::exchange(other.bytes_, 0);
            used_ = std::exchange(other.used_, 0);
        }
        return *this;
    }
    ~GrowingRoom() { release(); }

    void* data() const { return data_; }
    std::size_t bytes() const { return bytes_; }  // the room taken
    std::size_t used() const { return used_; }    // bytes in use, at the front
    void set_used(std::size_t used) { used_ = used; }
    // Makes the room at least `bytes` large, the used bytes kept. Throws
    // std::bad_alloc when no room can be had; nothing changes then.
    void grow(std::size_t bytes);

private:
    void release();
    void* data_ = nullptr;
    std::size_t bytes_ = 0;
    std::size_t used_ = 0;
};

}  // namespace kes
