/*
 * Collects a table's text in a buffer and passes it on in large pieces to a staged file, which
 * gets its final name on commit. In compressed form the buffer is cut into fixed segments that may
 * be compressed in parallel; their futures wait in a queue in text order, and both the file and
 * the trailer take them from its front.
 */
#include "tables/table_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "system/fatal.h"

namespace kes {

TableFile::TableFile(std::string path, LinkRule links, bool gzip, unsigned threads)
    : path_(std::move(path)),
      gzip_(gzip),
      threads_(threads != 0 ? threads : std::max(1u, std::thread::hardware_concurrency())) {
    if (const int error = out_.create(path_, links); error != 0)
        throw Fatal("cannot create the table file " + path_ + ": " +
                    (error == ELOOP ? std::string("it is a symbolic link, which is not followed")
                                    : std::strerror(error)) +
                    "\n");
    // Callers test for fullness after appending, so the text runs past kChunk; the extra quarter
    // (1,280 KiB in all) spares a reallocation for modest overruns.
    buffer_.reserve(kChunk + (kChunk >> 2));
    if (gzip_) write_bytes(gzip_header());
}

TableFile::~TableFile() {
    // Segments still being compressed finish before their text goes.
    for (std::future<GzipSegment>& segment : pending_)
        if (segment.valid()) segment.wait();
}

void TableFile::write_bytes(std::string_view bytes) {
    if (bytes.empty()) return;
    if (const int error = out_.write(bytes.data(), bytes.size()); error != 0) fail(error);
}

// Writes the compressed segments in order until at most `keep` are pending.
void TableFile::write_ready_segments(std::size_t keep) {
    while (pending_.size() > keep) {
        const GzipSegment segment = pending_.front().get();
        pending_.pop_front();
        write_bytes(segment.bytes);
        trailer_.add(segment);
    }
}

void TableFile::flush(bool all) {
    if (!gzip_) {
        write_bytes(buffer_);
        buffer_.clear();
        return;
    }
    // Segments of exactly kChunk bytes of text, wherever the appends fell,
    // and at the end the rest: the same cuts for the same text.
    std::size_t from = 0;
    // With 2.5 chunks buffered and `all` false, two segments are cut and the half chunk stays for
    // later text.
    while (buffer_.size() - from >= kChunk || (all && from < buffer_.size())) {
        const std::size_t n = std::min(kChunk, buffer_.size() - from);
        if (threads_ <= 1) {
            const GzipSegment segment = gzip_segment(std::string_view(buffer_).substr(from, n));
            write_bytes(segment.bytes);
            trailer_.add(segment);
        } else {
            // Making room first keeps at most threads_ segments pending, which bounds memory and
            // running tasks. The task owns a copy of its text, since the buffer is erased below.
            write_ready_segments(threads_ - 1);
            pending_.push_back(std::async(std::launch::async, [text = buffer_.substr(from, n)] {
                return gzip_segment(text);
            }));
        }
        from += n;
    }
    buffer_.erase(0, from);
}

void TableFile::append(std::string_view text) {
    if (gzip_ || text.size() < kChunk) {
        buffer_ += text;
        flush_if_full();
        return;
    }
    // Buffered text precedes this piece, so it must be written first.
    flush(false);
    write_bytes(text);
}

void TableFile::fail(int error) {
    out_.discard();
    throw Fatal("cannot write the table file " + path_ + ": " + std::strerror(error) + "\n");
}

void TableFile::close() {
    // The guard keeps a commit after an earlier close from writing the gzip trailer twice.
    if (!closed_) {
        flush(true);
        if (gzip_) {
            write_ready_segments(0);
            write_bytes(trailer_.end());
        }
        closed_ = true;
    }
    if (const int error = out_.close(); error != 0) fail(error);
}

void TableFile::commit() {
    close();
    if (const int error = out_.commit(); error != 0) fail(error);
}

}  // namespace kes
