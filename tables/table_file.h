#pragma once
// A table file written whole or not at all: the text goes to a temporary file
// beside the table, which is renamed to the table's name only when all of it
// has been written. A table that fails (or is abandoned by an exception)
// leaves neither a partial table nor its temporary file.
#include <cstdio>
#include <string>

namespace kes {

class TableFile {
public:
    // Throws Fatal naming the table when its temporary cannot be created.
    explicit TableFile(std::string path);
    ~TableFile();
    TableFile(const TableFile&) = delete;
    TableFile& operator=(const TableFile&) = delete;

    // Text appended here is written in large pieces.
    std::string& buffer() { return buffer_; }
    // Writes the buffer out once it has grown large.
    void flush_if_full() {
        if (buffer_.size() >= kChunk) flush();
    }
    // Writes all, closes and renames; throws Fatal naming the table on failure.
    void commit();

    const std::string& path() const { return path_; }

private:
    static constexpr std::size_t kChunk = 1 << 20;
    void flush();
    void fail();

    std::string path_;
    std::string temp_path_;
    std::FILE* file_ = nullptr;
    std::string buffer_;
};

}  // namespace kes
