#pragma once
// The saved-state file (.kst) of a run: its container, and the byte-level
// writer and reader that everything in it goes through. Little-endian, every
// value written field by field (nothing depends on how the compiler lays out
// a struct):
//
//   magic            8 bytes  "KESSTATE"
//   format version   uint32   kStateFormatVersion
//   program version  uint32 length + that many bytes (kVersion of system/version.h)
//   payload length   uint64
//   payload          sections: tag (4 bytes), uint64 length, that many bytes
//   checksum         uint32   CRC-32 of every byte before it
//
// A file is refused whole, before any of it is used, when it is not a state
// file, of another format or program version, truncated, followed by other
// bytes, or damaged (its checksum does not match); a section that does not
// read exactly as written is refused as damage too. Every count is checked
// against the bytes that remain before anything is allocated for it.
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "system/staged_output.h"

namespace kes {

inline constexpr char kStateMagic[8] = {'K', 'E', 'S', 'S', 'T', 'A', 'T', 'E'};
inline constexpr std::uint32_t kStateFormatVersion = 3;

// CRC-32 (the polynomial of zlib and PNG) of `bytes`, continuing from `crc`.
std::uint32_t crc32(std::span<const unsigned char> bytes, std::uint32_t crc = 0);

// What is wrong with the content of a state file, thrown by StateReader and
// by the decoders; the caller names the file (load_state_file).
struct StateDamage {
    std::string what;
};

// Appends values in the file's byte order.
class StateWriter {
public:
    void u8(std::uint8_t v) { bytes_.push_back(v); }
    void u32(std::uint32_t v);
    void u64(std::uint64_t v);
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    void f32(float v);
    void boolean(bool v) { u8(v ? 1 : 0); }
    void text(std::string_view v);  // uint32 length, then the bytes
    void raw(std::span<const unsigned char> v);
    void raw(std::string_view v);

    // The field operators of the record readers and writers (one list of
    // fields per record type serves both directions).
    void operator()(const std::int32_t& v) { i32(v); }
    void operator()(const std::uint8_t& v) { u8(v); }
    void operator()(const float& v) { f32(v); }
    void operator()(const std::int8_t& v) { u8(static_cast<std::uint8_t>(v)); }
    void operator()(const std::uint64_t& v) { u64(v); }
    void operator()(const bool& v) { boolean(v); }

    // A section: its tag and, once it is complete, its length.
    std::size_t begin_section(const char (&tag)[5]);
    void end_section(std::size_t begun);

    std::vector<unsigned char>& bytes() { return bytes_; }

private:
    std::vector<unsigned char> bytes_;
};

// Reads values back from a span, never past its end: a read beyond it, or a
// count that the bytes left cannot hold, throws StateDamage naming `part`.
class StateReader {
public:
    StateReader(std::span<const unsigned char> bytes, std::string part)
        : bytes_(bytes), part_(std::move(part)) {}

    std::uint8_t u8();
    std::uint32_t u32();
    std::uint64_t u64();
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    float f32();
    bool boolean();
    std::string text(std::size_t max_length);
    std::span<const unsigned char> raw(std::size_t n);

    void operator()(std::int32_t& v) { v = i32(); }
    void operator()(std::uint8_t& v) { v = u8(); }
    void operator()(float& v) { v = f32(); }
    void operator()(std::int8_t& v) { v = static_cast<std::int8_t>(u8()); }
    void operator()(std::uint64_t& v) { v = u64(); }
    void operator()(bool& v) { v = boolean(); }

    // A uint32 count of items of at least `min_bytes` each: refused when it
    // exceeds `max` or the bytes that remain.
    std::size_t count(std::size_t min_bytes, std::size_t max, std::string_view what);

    std::size_t remaining() const { return bytes_.size() - at_; }
    // Throws StateDamage unless every byte has been read.
    void expect_end() const;
    [[noreturn]] void damaged(std::string_view what) const;

private:
    std::span<const unsigned char> take(std::size_t n);

    std::span<const unsigned char> bytes_;
    std::size_t at_ = 0;
    std::string part_;
};

// A vector of 1- and 4-byte values: uint32 count, then the values.
template <class T>
void write_values(StateWriter& w, const std::vector<T>& values) {
    w.u32(static_cast<std::uint32_t>(values.size()));
    for (const T& v : values) w(v);
}
template <class T>
void read_values(StateReader& r, std::vector<T>& values, std::size_t max, std::string_view what) {
    values.resize(r.count(sizeof(T), max, what));
    for (T& v : values) r(v);
}

// The sections of a payload by tag, each a span of the payload. Throws
// StateDamage for a section that runs past the end, or a tag seen twice.
std::map<std::string, std::span<const unsigned char>> split_sections(
    std::span<const unsigned char> payload);

// The whole file: magic, versions, the payload, the checksum.
std::vector<unsigned char> seal_state(std::span<const unsigned char> payload);

// Checks a whole file as read and returns its payload (a span of `file`).
// Throws Fatal, naming `name`, when the file is refused.
std::span<const unsigned char> open_state(std::span<const unsigned char> file,
                                          const std::string& name);

// Reads the file `name` whole (a regular file only); throws Fatal naming it
// when it cannot be read.
std::vector<unsigned char> read_state_file(const std::string& name);

// Writes `bytes` to `name` as every output is written: under a temporary
// name (stage_state_file), which the file takes only when the run that saves
// it is complete (commit_state_file). Both throw Fatal naming the file.
void stage_state_file(StagedOutput& out, const std::string& name,
                      std::span<const unsigned char> bytes);
void commit_state_file(StagedOutput& out);

}  // namespace kes
