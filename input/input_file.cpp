#include "input/input_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "system/fatal.h"
#include "system/regular_file.h"

namespace kes {

void fail_to_open(const std::string& path, const std::string& why) {
    if (why == "does not exist") throw Fatal("file " + path + " does not exist");
    throw Fatal("file " + path + " " + why + "\n");
}

InputFile::InputFile(const std::string& path) {
    const std::string why = open(path);
    if (!why.empty()) fail_to_open(path, why);
}

void InputFile::open_text(const std::string& path, std::string bytes) {
    name_ = path;
    bytes_ = std::move(bytes);
    next_ = 0;
    line_begin_ = 0;
    line_number_ = 0;
    at_end_ = false;
}

std::string InputFile::open(const std::string& path) {
    name_ = path;
    bytes_.clear();
    next_ = 0;
    line_begin_ = 0;
    line_number_ = 0;
    line_length_ = 0;
    at_end_ = false;
    // Regular files only: a directory is said as it is, not taken for an
    // empty file; a device or a named pipe would give no end or no line.
    std::string why;
    std::FILE* file = open_regular_file(path, why);
    if (file == nullptr) return why;
    char buffer[1 << 14];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes_.append(buffer, n);
    const bool failed = std::ferror(file) != 0;
    const int error = errno;
    std::fclose(file);
    if (failed) {
        bytes_.clear();
        return std::string("cannot be read: ") + std::strerror(error);
    }
    return "";
}

bool InputFile::read_line(std::string& line) {
    line.clear();
    line_length_ = 0;
    if (next_ >= bytes_.size()) {
        // The end counts as the line after the last one, once.
        if (!at_end_) {
            at_end_ = true;
            ++line_number_;
        }
        return false;
    }
    if (next_ == 0 && has_byte_order_mark()) next_ = 3;
    line_begin_ = next_;
    const std::size_t end = bytes_.find('\n', next_);
    const bool ended = end != std::string::npos;
    line.assign(bytes_, next_, ended ? end - next_ : std::string::npos);
    const std::size_t after = ended ? end + 1 : bytes_.size();
    line_length_ = after - next_;
    next_ = after;
    ++line_number_;
    // Only a line end that is really there is removed: a '\r' is part of it
    // only when the '\n' follows.
    if (ended && !line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

bool InputFile::has_byte_order_mark() const { return bytes_.starts_with("\xEF\xBB\xBF"); }

}  // namespace kes
