/*
 * Packs a payload into a sealed file and unpacks it again. Saving goes from a StateWriter through
 * seal_state and stage_state_file to commit_state_file; loading goes from read_state_file through
 * open_state to split_sections and a StateReader for each section. The loading steps after the
 * first return views into the bytes read, so that vector must outlive them. Faults of the
 * container throw Fatal with the file's name, while faults inside the payload throw StateDamage
 * with the name of the part.
 */
#include "state/state_file.h"

#include <sys/stat.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "system/fatal.h"
#include "system/staged_output.h"
#include "system/version.h"

namespace kes {
namespace {

// Works out the CRC of each byte value bit by bit, lowest bit first, so that crc32 can take a byte
// per step. For n = 128 seven shifts bring c to 1 and the eighth step gives 0xEDB88320.
constexpr std::array<std::uint32_t, 256> make_crc_table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> kCrcTable = make_crc_table();

// Longest program version text a file may claim.
constexpr std::size_t kMaxVersionLength = 64;

// Does no bounds check: the caller makes sure that four bytes follow `at`. Each byte is widened
// before its shift, since a byte promoted to int could run into the sign bit. The bytes 01 02 00
// 00 give 513.
std::uint32_t get_u32(std::span<const unsigned char> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 |
           static_cast<std::uint32_t>(b[at + 3]) << 24;
}

std::uint64_t get_u64(std::span<const unsigned char> b, std::size_t at) {
    return static_cast<std::uint64_t>(get_u32(b, at)) |
           static_cast<std::uint64_t>(get_u32(b, at + 4)) << 32;
}

[[noreturn]] void refuse(const std::string& name, const std::string& why) {
    throw Fatal(name + ": " + why + "\n");
}

}  // namespace

// Inverting on entry undoes the inversion of an earlier result, so crc32(b, crc32(a)) equals the
// CRC of a followed by b. Empty input returns `crc` unchanged.
std::uint32_t crc32(std::span<const unsigned char> bytes, std::uint32_t crc) {
    crc = ~crc;
    for (const unsigned char b : bytes) crc = kCrcTable[(crc ^ b) & 0xFFu] ^ (crc >> 8);
    return ~crc;
}

void StateWriter::u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

void StateWriter::u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// Keeps the bit pattern, so a float comes back exactly, negative zero included.
void StateWriter::f32(float v) { u32(std::bit_cast<std::uint32_t>(v)); }

void StateWriter::text(std::string_view v) {
    u32(static_cast<std::uint32_t>(v.size()));
    raw(v);
}

void StateWriter::raw(std::span<const unsigned char> v) {
    bytes_.insert(bytes_.end(), v.begin(), v.end());
}

void StateWriter::raw(std::string_view v) { bytes_.insert(bytes_.end(), v.begin(), v.end()); }

// Returns the place of the length as an index, because a pointer would be lost when the vector
// grows. The zero written here holds the place until end_section fills it in. The array type
// admits only tags of four characters plus the terminator.
std::size_t StateWriter::begin_section(const char (&tag)[5]) {
    raw(std::string_view(tag, 4));
    const std::size_t at = bytes_.size();
    u64(0);
    return at;
}

void StateWriter::end_section(std::size_t begun) {
    // The 8 bytes of the length field are not part of the length: begun at 4 with 22 bytes written
    // so far, the section holds 22 - 4 - 8 = 10.
    const std::uint64_t length = bytes_.size() - begun - 8;
    for (int i = 0; i < 8; ++i)
        bytes_[begun + static_cast<std::size_t>(i)] = static_cast<unsigned char>(length >> (8 * i));
}

// Every read goes through here, which makes it the one place that guards the end. Comparing with
// what remains avoids the sum at_ + n, which could wrap; on failure the position has not moved.
std::span<const unsigned char> StateReader::take(std::size_t n) {
    if (n > remaining()) damaged("it ends early");
    const std::span<const unsigned char> part = bytes_.subspan(at_, n);
    at_ += n;
    return part;
}

std::uint8_t StateReader::u8() { return take(1)[0]; }

std::uint32_t StateReader::u32() { return get_u32(take(4), 0); }

std::uint64_t StateReader::u64() { return get_u64(take(8), 0); }

float StateReader::f32() { return std::bit_cast<float>(u32()); }

bool StateReader::boolean() {
    const std::uint8_t v = u8();
    // A byte above 1 is refused instead of being read as true, so each switch has only one written
    // form for each value.
    if (v > 1) damaged("a switch holds " + std::to_string(v));
    return v != 0;
}

std::string StateReader::text(std::size_t max_length) {
    const std::size_t n = count(1, max_length, "characters of a text");
    const std::span<const unsigned char> b = take(n);
    return std::string(b.begin(), b.end());
}

std::span<const unsigned char> StateReader::raw(std::size_t n) { return take(n); }

// Dividing the remaining bytes avoids a product that could overflow. With 3000 bytes left and
// items of 4 bytes, up to 750 are accepted, and 1000 are refused before a caller allocates for
// them.
std::size_t StateReader::count(std::size_t min_bytes, std::size_t max, std::string_view what) {
    const std::uint32_t n = u32();
    if (n > max)
        damaged(std::to_string(n) + " " + std::string(what) + ", more than " + std::to_string(max));
    if (min_bytes > 0 && n > remaining() / min_bytes)
        damaged(std::to_string(n) + " " + std::string(what) + " in the " +
                std::to_string(remaining()) + " bytes left");
    return n;
}

void StateReader::expect_end() const {
    if (remaining() != 0)
        damaged(std::to_string(remaining()) +
                (remaining() == 1 ? " byte is left over" : " bytes are left over"));
}

void StateReader::damaged(std::string_view what) const {
    throw StateDamage{part_ + ": " + std::string(what)};
}

std::map<std::string, std::span<const unsigned char>> split_sections(
    std::span<const unsigned char> payload) {
    std::map<std::string, std::span<const unsigned char>> sections;
    StateReader r(payload, "the list of sections");
    while (r.remaining() > 0) {
        const std::span<const unsigned char> tag = r.raw(4);
        const std::string name(tag.begin(), tag.end());
        const std::uint64_t length = r.u64();
        // Compared while still 64 bits wide, before the cast to size_t, and with a message that
        // names the section.
        if (length > r.remaining())
            r.damaged("the section \"" + name + "\" runs past the end of the file");
        const std::span<const unsigned char> body = r.raw(static_cast<std::size_t>(length));
        // emplace leaves the first entry in place and reports false for a repeated tag.
        if (!sections.emplace(name, body).second)
            r.damaged("the section \"" + name + "\" is there twice");
    }
    return sections;
}

std::vector<unsigned char> seal_state(std::span<const unsigned char> payload) {
    StateWriter w;
    w.raw(std::string_view(kStateMagic, sizeof kStateMagic));
    w.u32(kStateFormatVersion);
    w.text(kVersion);
    w.u64(payload.size());
    w.raw(payload);
    // The checksum is computed before u32 appends it, so it covers everything up to but not
    // including itself.
    w.u32(crc32(w.bytes()));
    // bytes() returns a reference, so without the move the whole file would be copied.
    return std::move(w.bytes());
}

// The order of the tests decides which fault is named. The format comes first because the later
// positions depend on it, each length is tested before it is used, and the checksum comes before
// the program version so that a damaged version text is reported as damage.
std::span<const unsigned char> open_state(std::span<const unsigned char> file,
                                          const std::string& name) {
    const std::size_t n = file.size();
    const char* const not_state = "is not a saved state of kesmodel (it does not begin as one)";
    if (n < sizeof kStateMagic) {
        refuse(name, n == 0 ? "is empty: no saved state in it" : not_state);
    }
    if (std::memcmp(file.data(), kStateMagic, sizeof kStateMagic) != 0) refuse(name, not_state);
    const auto truncated = [&] {
        refuse(name, "is cut short (" + std::to_string(n) +
                         " bytes): it was not written to its end, or was copied in part");
    };
    // 16 bytes are the magic, the format version and the length of the program version, the fields
    // read next.
    if (n < 16) truncated();
    const std::uint32_t format = get_u32(file, 8);
    if (format != kStateFormatVersion)
        refuse(name, "is a saved state of format version " + std::to_string(format) +
                         "; this kesmodel reads format version " +
                         std::to_string(kStateFormatVersion));
    const std::uint32_t version_length = get_u32(file, 12);
    if (version_length > kMaxVersionLength)
        refuse(name, "is damaged: its program version is " + std::to_string(version_length) +
                         " bytes long");
    // For a version text of 5 bytes the payload starts at 16 + 5 + 8 = 29; with 100 bytes of
    // payload the whole file has 29 + 100 + 4 = 133.
    const std::size_t payload_at = 16 + version_length + 8;
    if (n < payload_at) truncated();
    const std::uint64_t payload_length = get_u64(file, 16 + version_length);
    const std::uint64_t whole = payload_at + payload_length + 4;
    // A huge payload length can wrap `whole` to a small number, so the length is also compared
    // with the file size by itself.
    if (payload_length > n || n < whole) truncated();
    if (n > whole)
        refuse(name, "has " + std::to_string(n - whole) + (n - whole == 1 ? " byte" : " bytes") +
                         " after the end of its saved state: it is damaged, or two files were "
                         "joined");
    const std::size_t sum_at = static_cast<std::size_t>(whole - 4);
    if (crc32(file.first(sum_at)) != get_u32(file, sum_at))
        refuse(name, "is damaged: its checksum does not match its content");
    const std::string version(file.begin() + 16, file.begin() + 16 + version_length);
    if (version != kVersion)
        refuse(name, "was saved by kesmodel " + version + "; this is kesmodel " + kVersion +
                         ", and a state resumes only in the program version that saved it");
    return file.subspan(payload_at, static_cast<std::size_t>(payload_length));
}

std::vector<unsigned char> read_state_file(const std::string& name) {
    // Cleared so that an older error cannot be taken for that of fopen.
    errno = 0;
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (f == nullptr) {
        if (errno == ENOENT) refuse(name, "no such state file");
        refuse(name, std::string("cannot read the state file: ") + std::strerror(errno));
    }
    struct stat info;
    // Asks about the stream already open, not the name, so the answer concerns the very file that
    // will be read. The stream is closed before refuse throws.
    if (fstat(fileno(f), &info) != 0 || !S_ISREG(info.st_mode)) {
        std::fclose(f);
        refuse(name, "is not a regular file, so not a saved state");
    }
    // The size the file system gives, read in full: no count inside the file
    // decides how much is allocated.
    std::vector<unsigned char> bytes(static_cast<std::size_t>(info.st_size));
    // An empty file gives an empty vector, which open_state refuses with its own message.
    const std::size_t got = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), f);
    const bool failed = std::ferror(f) != 0;
    // One more read shows whether the file has grown since its size was taken; a short read shows
    // that it has shrunk. `failed` is taken before this extra read.
    const bool more = std::fgetc(f) != EOF;
    std::fclose(f);
    if (failed) refuse(name, "cannot read the state file");
    if (got != bytes.size() || more) refuse(name, "changed while it was read");
    return bytes;
}

void stage_state_file(StagedOutput& out, const std::string& name,
                      std::span<const unsigned char> bytes) {
    // Each step runs only if the one before returned 0, so `err` keeps the first error for the
    // message. On failure the staged file is discarded before the throw.
    int err = out.create(name);
    if (err == 0) err = out.write(bytes.data(), bytes.size());
    if (err == 0) err = out.close();
    if (err != 0) {
        out.discard();
        throw Fatal("\ncannot write the state file " + name + ": " + std::strerror(err) + "\n");
    }
}

// Expects an output that stage_state_file has written and closed without an error.
void commit_state_file(StagedOutput& out) {
    const int err = out.commit();
    if (err != 0)
        throw Fatal("\ncannot write the state file " + out.target() + ": " + std::strerror(err) +
                    "\n");
}

}  // namespace kes
