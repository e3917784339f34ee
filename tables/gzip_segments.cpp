/*
 * Turns text into the pieces of one gzip file. A caller writes the header, then the bytes of its
 * segments in text order, then the trailer's end. Each segment is compressed by a deflater of its
 * own and shares no state with the others, while the trailer must be fed the same segments in that
 * same order.
 */
#include "tables/gzip_segments.h"

#include <zlib.h>

#include <new>
#include <stdexcept>

namespace kes {

std::string gzip_header() {
    // ID1 ID2, deflate, no flags, modification time 0, no extra flags, OS 255.
    return std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
}

namespace {

// A raw deflate stream (no zlib or gzip wrapper) at the default level.
class Deflater {
public:
    Deflater() {
        // Negative window bits (-15) select raw deflate with a 32 KB window, as the gzip header
        // and trailer are made separately here.
        if (deflateInit2(&z_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) !=
            Z_OK)
            throw std::bad_alloc();
    }
    ~Deflater() { deflateEnd(&z_); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // All of `text` through deflate with `flush` (Z_SYNC_FLUSH or Z_FINISH).
    std::string run(std::string_view text, int flush) {
        std::string out;
        out.resize(deflateBound(&z_, static_cast<uLong>(text.size())) + 16);
        z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
        z_.avail_in = static_cast<uInt>(text.size());
        std::size_t used = 0;
        for (;;) {
            z_.next_out = reinterpret_cast<Bytef*>(out.data() + used);
            z_.avail_out = static_cast<uInt>(out.size() - used);
            const int status = deflate(&z_, flush);
            used = out.size() - z_.avail_out;
            if (status == Z_STREAM_ERROR) throw std::logic_error("deflate: stream error");
            // A sync flush is complete only when deflate leaves output space unused; a full buffer
            // may mean bytes are still pending, so it is doubled and deflate called again with the
            // same flush.
            const bool done =
                flush == Z_FINISH ? status == Z_STREAM_END : z_.avail_in == 0 && z_.avail_out != 0;
            if (done) break;
            out.resize(out.size() * 2);
        }
        out.resize(used);
        return out;
    }

private:
    z_stream z_{};
};

// Least significant byte first: 0x01020304 is appended as 04 03 02 01.
void append_le32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFFu);
}

}  // namespace

GzipSegment gzip_segment(std::string_view text) {
    GzipSegment segment;
    Deflater deflater;
    segment.bytes = deflater.run(text, Z_SYNC_FLUSH);
    segment.crc = static_cast<std::uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
    segment.size = text.size();
    return segment;
}

void GzipTrailer::add(const GzipSegment& segment) {
    // Combining needs the length of the appended text, not of its compressed bytes, and depends on
    // order.
    crc_ = static_cast<std::uint32_t>(
        crc32_combine(crc_, segment.crc, static_cast<z_off_t>(segment.size)));
    size_ += segment.size;
}

std::string GzipTrailer::end() const {
    Deflater deflater;
    std::string out = deflater.run({}, Z_FINISH);  // an empty last block
    append_le32(out, crc_);
    append_le32(out, static_cast<std::uint32_t>(size_ & 0xFFFFFFFFu));
    return out;
}

}  // namespace kes
