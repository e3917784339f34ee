#pragma once
// A table file written whole or not at all: the text goes to a staged output
// (a temporary file beside the table, registered for removal on interrupt),
// which takes the table's name only when all of it has been written. A table
// that fails, or is abandoned by an exception, leaves neither a partial table
// nor its temporary file.
//
// A table may be written gzip-compressed (tables/gzip_segments.h): its text
// is cut into segments of a fixed length, compressed on up to `threads`
// threads at once and written in order, so that the file's bytes depend on
// the text alone.
#include <deque>
#include <future>
#include <string>
#include <string_view>

#include "system/staged_output.h"
#include "tables/gzip_segments.h"

namespace kes {

class TableFile {
public:
    // Throws Fatal naming the table when its temporary cannot be created.
    // The tables of an ensemble folder refuse a link in the table's place.
    // `gzip`: the file is compressed; `threads` (0: one per core) compress it.
    explicit TableFile(std::string path, LinkRule links = LinkRule::follow, bool gzip = false,
                       unsigned threads = 1);
    ~TableFile();
    TableFile(const TableFile&) = delete;
    TableFile& operator=(const TableFile&) = delete;

    // Text appended here is written in large pieces.
    std::string& buffer() { return buffer_; }
    // Writes the buffer out once it has grown large.
    void flush_if_full() {
        if (buffer_.size() >= kChunk) flush(false);
    }
    // Appends text made elsewhere: a large piece is written as it is, not
    // copied into the buffer first.
    void append(std::string_view text);
    // Writes all and closes the file (its data on the disk), still under its
    // temporary name; throws Fatal naming the table on failure. Another
    // thread may close the table while the caller works on others.
    void close();
    // Writes all, closes and gives the file its name; throws Fatal naming the
    // table on failure.
    void commit();

    const std::string& path() const { return path_; }

    // The length of a compressed segment's text.
    static constexpr std::size_t kChunk = 1 << 20;

private:
    // Writes the buffer; compressed, only whole segments unless `all`.
    void flush(bool all);
    void write_bytes(std::string_view bytes);
    void write_ready_segments(std::size_t keep);
    [[noreturn]] void fail(int error);

    std::string path_;
    StagedOutput out_;
    std::string buffer_;
    bool gzip_ = false;
    bool closed_ = false;
    unsigned threads_ = 1;
    std::deque<std::future<GzipSegment>> pending_;  // segments in order, being compressed
    GzipTrailer trailer_;
};

}  // namespace kes
