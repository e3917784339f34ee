/*
 * Turns headers and survey records into little-endian bytes and back, and can print a whole file
 * as text. Every encoder goes through put_i32, and the readers fill their vectors through
 * read_values in bounded chunks. No field carries a tag, so encode_record, read_record and the
 * size formulas must agree on field order and lengths. A header has to be read before its records,
 * because its two class counts fix the length of each record.
 */
#include "format/kof_format.h"

#include <algorithm>
#include <bit>
#include <type_traits>

namespace kes {
namespace {

// Shifting an unsigned copy gives the same byte order on any host and keeps negative values well
// defined: 258 becomes 02 01 00 00, and -1 becomes four FF bytes.
void put_i32(std::vector<unsigned char>& out, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    out.push_back(static_cast<unsigned char>(u & 0xFFu));
    out.push_back(static_cast<unsigned char>((u >> 8) & 0xFFu));
    out.push_back(static_cast<unsigned char>((u >> 16) & 0xFFu));
    out.push_back(static_cast<unsigned char>((u >> 24) & 0xFFu));
}

// The bit pattern is stored, not a rounded value, so a float comes back exactly; 1.0f (0x3F800000)
// is written as 00 00 80 3F.
void put_f32(std::vector<unsigned char>& out, float v) {
    put_i32(out, static_cast<std::int32_t>(std::bit_cast<std::uint32_t>(v)));
}

// Each byte is widened to 32 unsigned bits before its shift; without that, a top byte of 0x80 or
// more would be shifted into the sign bit of an int. The caller must supply four readable bytes.
std::uint32_t get_u32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::int32_t get_i32(const unsigned char* p) { return static_cast<std::int32_t>(get_u32(p)); }
float get_f32(const unsigned char* p) { return std::bit_cast<float>(get_u32(p)); }

// `values` must hold at least `count` entries, since the index is not checked; entries beyond
// `count` are not written.
template <class T>
void put_all(std::vector<unsigned char>& out, const std::vector<T>& values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if constexpr (std::is_same_v<T, float>)
            put_f32(out, values[i]);
        else
            put_i32(out, values[i]);
    }
}

// Reads `count` 4-byte values into `values`, a bounded chunk at a time, so that
// a damaged header claiming huge counts costs no more memory than the file
// holds. `consumed` counts the bytes of the current header or record read so
// far: a value that cannot be read is the end of the file when none was.
template <class T>
ReadStatus read_values(std::FILE* file, std::vector<T>& values, std::size_t count,
                       std::size_t& consumed) {
    constexpr std::size_t kChunk = 1024;
    unsigned char buf[4 * kChunk];
    values.clear();
    // A count of 0 leaves the vector empty and returns ok without touching the file. A count of
    // 2500 is read as 1024, 1024 and 452 values.
    while (values.size() < count) {
        const std::size_t want = std::min(kChunk, count - values.size());
        const std::size_t got = std::fread(buf, 1, 4 * want, file);
        consumed += got;
        // Only complete values are decoded: if 10 bytes arrive, two values are stored and the last
        // 2 bytes are dropped, though `consumed` still counts them.
        for (std::size_t i = 0; i + 4 <= got; i += 4) {
            if constexpr (std::is_same_v<T, float>)
                values.push_back(get_f32(buf + i));
            else
                values.push_back(get_i32(buf + i));
        }
        if (got != 4 * want) return consumed == 0 ? ReadStatus::end : ReadStatus::truncated;
    }
    return ReadStatus::ok;
}

}  // namespace

// The extra cell beside the n age classes is the one for all ages, so even n = 0 gives one cell.
// Assigning, not just resizing, also zeroes what an earlier use left behind.
void SexBlock::resize(int n, int m) {
    const auto cells = static_cast<std::size_t>(n + 1);
    for (auto* v : {&examined, &with_worms, &mf_positive, &lymphoedema_and_mf, &hydrocele_and_mf,
                    &lymphoedema, &hydrocele})
        v->assign(cells, 0);
    for (auto* v : {&worm_mean, &mf_arithmetic_mean, &mf_geometric_mean, &foi_worms, &foi_larvae})
        v->assign(cells, 0.0f);
    // Rows lie one after another, so class k of cell c is at c * m + k; with m = 3, class 2 of
    // cell 1 is entry 5.
    mf_count_freq.assign(cells * static_cast<std::size_t>(m), 0);
}

void SurveyRecord::resize(int n, int m) {
    for (auto& block : sex) block.resize(n, m);
}

// The fixed 12 bytes are the two counts and the end mark of the mf bounds. For n = 2 and m = 3
// this gives 12 + 16 + 12 = 40.
std::size_t header_size(int n, int m) {
    return 12 + 8 * static_cast<std::size_t>(n) + 4 * static_cast<std::size_t>(m);
}

// The first 12 is three blocks times 4 bytes; the second is the seven counts and five means of a
// cell, beside its m frequencies. For n = 2 and m = 3 this gives 8 + 12 * 3 * 15 = 548.
std::size_t record_size(int n, int m) {
    return 8 + 12 * static_cast<std::size_t>(n + 1) * static_cast<std::size_t>(12 + m);
}

void encode_header(const CrudeHeader& header, std::vector<unsigned char>& out) {
    const auto n = static_cast<std::size_t>(header.n_age_classes);
    const auto m = static_cast<std::size_t>(header.n_mf_classes);
    out.clear();
    put_i32(out, header.n_age_classes);
    put_all(out, header.age_class_bound, n);
    put_all(out, header.std_weight, n);
    put_i32(out, header.n_mf_classes);
    put_all(out, header.mf_class_bound, m + 1);
}

std::array<unsigned char, 4> encode_first_field(std::int32_t value) {
    std::vector<unsigned char> bytes;
    put_i32(bytes, value);
    return {bytes[0], bytes[1], bytes[2], bytes[3]};
}

// The record does not carry its dimensions, so n and m must be those of the file's header and the
// blocks must already be sized to them.
void encode_record(const SurveyRecord& record, int n, int m, std::vector<unsigned char>& out) {
    const auto cells = static_cast<std::size_t>(n + 1);
    out.clear();
    out.reserve(record_size(n, m));
    put_i32(out, record.time);
    put_f32(out, record.blood_volume);
    for (const SexBlock& b : record.sex) {
        for (const auto* v : {&b.examined, &b.with_worms, &b.mf_positive, &b.lymphoedema_and_mf,
                              &b.hydrocele_and_mf, &b.lymphoedema, &b.hydrocele})
            put_all(out, *v, cells);
        for (const auto* v : {&b.worm_mean, &b.mf_arithmetic_mean, &b.mf_geometric_mean,
                              &b.foi_worms, &b.foi_larvae})
            put_all(out, *v, cells);
        put_all(out, b.mf_count_freq, cells * static_cast<std::size_t>(m));
    }
}

ReadStatus read_header(std::FILE* file, CrudeHeader& header) {
    std::size_t consumed = 0;
    std::vector<std::int32_t> word;
    // Lengths are learnt on the way: each count must be read and checked before the arrays that
    // depend on it. On any status but ok, the header may be partly filled.
    ReadStatus st = read_values(file, word, 1, consumed);
    // A crude output file always starts with its header: no byte of it is damage too.
    if (st != ReadStatus::ok) return ReadStatus::truncated;
    header.n_age_classes = word[0];
    // This test must precede the range check, which would otherwise report the negative mark as
    // invalid.
    if (header.n_age_classes == kUnfinishedMark) return ReadStatus::unfinished;
    if (header.n_age_classes < 0 || header.n_age_classes > kMaxClasses) return ReadStatus::invalid;
    const auto n = static_cast<std::size_t>(header.n_age_classes);
    if (read_values(file, header.age_class_bound, n, consumed) != ReadStatus::ok ||
        read_values(file, header.std_weight, n, consumed) != ReadStatus::ok ||
        read_values(file, word, 1, consumed) != ReadStatus::ok)
        return ReadStatus::truncated;
    header.n_mf_classes = word[0];
    if (header.n_mf_classes < 0 || header.n_mf_classes > kMaxClasses) return ReadStatus::invalid;
    const auto m = static_cast<std::size_t>(header.n_mf_classes);
    // One more than m is read because the end mark is stored too, so m = 0 still takes one value.
    if (read_values(file, header.mf_class_bound, m + 1, consumed) != ReadStatus::ok)
        return ReadStatus::truncated;
    return ReadStatus::ok;
}

ReadStatus read_record(std::FILE* file, const CrudeHeader& header, SurveyRecord& record) {
    const auto n = static_cast<std::size_t>(header.n_age_classes);
    const auto m = static_cast<std::size_t>(header.n_mf_classes);
    const std::size_t cells = n + 1;
    unsigned char head[8];
    std::size_t consumed = std::fread(head, 1, sizeof head, file);
    // No bytes at a record boundary is the normal end of the file; 1 to 7 bytes are a cut record.
    // From here on `consumed` is at least 8, so a later shortfall is always truncated, never end.
    if (consumed != sizeof head) return consumed == 0 ? ReadStatus::end : ReadStatus::truncated;
    record.time = get_i32(head);
    record.blood_volume = get_f32(head + 4);
    ReadStatus st = ReadStatus::ok;
    for (SexBlock& b : record.sex) {
        for (auto* v : {&b.examined, &b.with_worms, &b.mf_positive, &b.lymphoedema_and_mf,
                        &b.hydrocele_and_mf, &b.lymphoedema, &b.hydrocele})
            if ((st = read_values(file, *v, cells, consumed)) != ReadStatus::ok) return st;
        for (auto* v : {&b.worm_mean, &b.mf_arithmetic_mean, &b.mf_geometric_mean, &b.foi_worms,
                        &b.foi_larvae})
            if ((st = read_values(file, *v, cells, consumed)) != ReadStatus::ok) return st;
        if ((st = read_values(file, b.mf_count_freq, cells * m, consumed)) != ReadStatus::ok)
            return st;
    }
    return ReadStatus::ok;
}

std::string dump_kof(const std::vector<unsigned char>& bytes) {
    std::string text;
    char line[160];
    std::FILE* mem = nullptr;
    // Decode from a temporary stream so that the file reader itself is exercised.
    mem = std::tmpfile();
    if (mem == nullptr) return "cannot create a temporary file\n";
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), mem);
    // C requires a repositioning between writing and reading the same stream, and reading has to
    // start at the first byte.
    std::rewind(mem);
    CrudeHeader h;
    ReadStatus st = read_header(mem, h);
    if (st != ReadStatus::ok) {
        std::fclose(mem);
        return "damaged header\n";
    }
    auto add_ints = [&](const char* name, const std::vector<std::int32_t>& v) {
        text += name;
        for (auto x : v) {
            std::snprintf(line, sizeof line, " %d", x);
            text += line;
        }
        text += '\n';
    };
    auto add_floats = [&](const char* name, const std::vector<float>& v) {
        text += name;
        for (auto x : v) {
            // Nine significant digits tell any two different finite floats apart, so a difference
            // in the last bit still shows in the text.
            std::snprintf(line, sizeof line, " %.9g", static_cast<double>(x));
            text += line;
        }
        text += '\n';
    };
    std::snprintf(line, sizeof line, "n_age_classes %d\n", h.n_age_classes);
    text += line;
    add_ints("age_class_bound", h.age_class_bound);
    add_ints("std_weight", h.std_weight);
    std::snprintf(line, sizeof line, "n_mf_classes %d\n", h.n_mf_classes);
    text += line;
    add_ints("mf_class_bound", h.mf_class_bound);
    SurveyRecord r;
    static const char* const sexes[3] = {"men", "women", "total"};
    // One record is reused throughout, as each read replaces the contents of its vectors.
    while ((st = read_record(mem, h, r)) == ReadStatus::ok) {
        std::snprintf(line, sizeof line, "record time %d blood_volume %.9g\n", r.time,
                      static_cast<double>(r.blood_volume));
        text += line;
        for (int s = 0; s < 3; ++s) {
            const SexBlock& b = r.sex[static_cast<std::size_t>(s)];
            text += std::string(" ") + sexes[s] + '\n';
            add_ints("  examined", b.examined);
            add_ints("  with_worms", b.with_worms);
            add_ints("  mf_positive", b.mf_positive);
            add_ints("  lymphoedema_and_mf", b.lymphoedema_and_mf);
            add_ints("  hydrocele_and_mf", b.hydrocele_and_mf);
            add_ints("  lymphoedema", b.lymphoedema);
            add_ints("  hydrocele", b.hydrocele);
            add_floats("  worm_mean", b.worm_mean);
            add_floats("  mf_arithmetic_mean", b.mf_arithmetic_mean);
            add_floats("  mf_geometric_mean", b.mf_geometric_mean);
            add_floats("  foi_worms", b.foi_worms);
            add_floats("  foi_larvae", b.foi_larvae);
            add_ints("  mf_count_freq", b.mf_count_freq);
        }
    }
    if (st == ReadStatus::truncated) text += "incomplete record at the end\n";
    std::fclose(mem);
    return text;
}

}  // namespace kes
