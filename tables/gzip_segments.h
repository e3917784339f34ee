#pragma once
// A gzip file (RFC 1952) made of independently compressed segments of its
// text, so that segments can be compressed on several threads and the file
// still has the same bytes on any number of them:
// - the header holds no time, no name and "unknown" as the system, so the
//   bytes depend on the text alone (and on the zlib version, whose deflate
//   output has not changed in many releases);
// - each segment is a raw deflate stream of its text, ended by a sync flush
//   (byte-aligned, not the last block), so the segments in order form one
//   deflate stream;
// - the end is an empty last block, the CRC-32 of the whole text and its
//   length modulo 2^32.
// It is one gzip member, as gzip, zcat, pandas and R read.
#include <cstdint>
#include <string>
#include <string_view>

namespace kes {

// The ten bytes every file starts with.
std::string gzip_header();

struct GzipSegment {
    std::string bytes;       // the compressed segment
    std::uint32_t crc = 0;   // CRC-32 of its text
    std::uint64_t size = 0;  // length of its text
};

// Compresses one segment (zlib's default level). Safe on any thread.
GzipSegment gzip_segment(std::string_view text);

// Accumulates the CRC and length of the text so far, segment by segment in
// order, and gives the bytes that end the file.
class GzipTrailer {
public:
    void add(const GzipSegment& segment);
    std::string end() const;

private:
    std::uint32_t crc_ = 0;
    std::uint64_t size_ = 0;
};

}  // namespace kes
