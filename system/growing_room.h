#pragma once
#include <cstddef>
#include <new>
#include <type_traits>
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
    // A room whose start is aligned to `align` (a power of two) bytes; by
    // default that of any scalar. (Mapped rooms start on a page.)
    explicit GrowingRoom(std::size_t align) : align_(align) {}
    GrowingRoom(const GrowingRoom& other);
    GrowingRoom(GrowingRoom&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)),
          bytes_(std::exchange(other.bytes_, 0)),
          used_(std::exchange(other.used_, 0)),
          align_(other.align_) {}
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
            align_ = other.align_;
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
    std::size_t align_ = alignof(std::max_align_t);
};

// An array of trivially copyable records in a growing room: the part of a
// vector's interface that the population store uses, with the difference
// that matters at its peak: it grows without ever holding two copies of its
// records (a vector that grows copies them into new memory and only then
// frees the old). Records beyond the size are not constructed.
template <class T>
class GrowingArray {
    static_assert(std::is_trivially_copyable_v<T>, "records move as bytes");

public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    GrowingArray() : room_(alignof(T)) {}

    T* data() { return static_cast<T*>(room_.data()); }
    const T* data() const { return static_cast<const T*>(room_.data()); }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return room_.bytes() / sizeof(T); }
    bool empty() const { return size_ == 0; }
    T& operator[](std::size_t i) { return data()[i]; }
    const T& operator[](std::size_t i) const { return data()[i]; }
    T& back() { return data()[size_ - 1]; }
    const T& back() const { return data()[size_ - 1]; }
    T* begin() { return data(); }
    T* end() { return data() + size_; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + size_; }

    // Throw std::bad_alloc when no room can be had; nothing changes then.
    void reserve(std::size_t n) {
        if (n > capacity()) {
            if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
            room_.grow(n * sizeof(T));
        }
    }
    void resize(std::size_t n, const T& value = T{}) {
        reserve(n);
        for (std::size_t i = size_; i < n; ++i) new (data() + i) T(value);
        set_size(n);
    }
    void assign(std::size_t n, const T& value) {
        clear();
        resize(n, value);
    }
    void clear() { set_size(0); }
    void push_back(const T& value) {
        if (size_ == capacity()) reserve(size_ + size_ / 8 + 64);
        new (data() + size_) T(value);
        set_size(size_ + 1);
    }
    T& emplace_back() {
        push_back(T{});
        return back();
    }
    void pop_back() { set_size(size_ - 1); }

private:
    void set_size(std::size_t n) {
        size_ = n;
        room_.set_used(n * sizeof(T));
    }
    GrowingRoom room_;
    std::size_t size_ = 0;
};

}  // namespace kes
