#include "tables/table_file.h"

#include <cerrno>
#include <cstring>

#include "system/fatal.h"

namespace kes {

TableFile::TableFile(std::string path, LinkRule links) : path_(std::move(path)) {
    if (const int error = out_.create(path_, links); error != 0)
        throw Fatal("cannot create the table file " + path_ + ": " +
                    (error == ELOOP ? std::string("it is a symbolic link, which is not followed")
                                    : std::strerror(error)) +
                    "\n");
    buffer_.reserve(kChunk + (kChunk >> 2));
}

void TableFile::flush() {
    if (!buffer_.empty()) {
        if (const int error = out_.write(buffer_.data(), buffer_.size()); error != 0) fail(error);
    }
    buffer_.clear();
}

void TableFile::append(std::string_view text) {
    if (text.size() < kChunk) {
        buffer_ += text;
        flush_if_full();
        return;
    }
    flush();
    if (const int error = out_.write(text.data(), text.size()); error != 0) fail(error);
}

void TableFile::fail(int error) {
    out_.discard();
    throw Fatal("cannot write the table file " + path_ + ": " + std::strerror(error) + "\n");
}

void TableFile::close() {
    flush();
    if (const int error = out_.close(); error != 0) fail(error);
}

void TableFile::commit() {
    flush();
    if (const int error = out_.commit(); error != 0) fail(error);
}

}  // namespace kes
