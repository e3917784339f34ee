#pragma once
// An input file, read whole when it is opened, and its physical lines with
// their numbers, for messages about the user's input.
#include <cstddef>
#include <string>

namespace kes {

class FileLayout;

// An input file open for reading. The whole file is read when it is opened,
// and its lines are taken from those bytes: what was parsed is exactly
// bytes(), whatever happens to the file afterwards.
class InputFile {
public:
    InputFile() = default;
    // Opens `path` (as given, relative to the working directory) for reading.
    // Throws Fatal("file <path> does not exist") when there is no such file,
    // and Fatal naming the file and the reason when it cannot be read.
    explicit InputFile(const std::string& path);
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Opens and reads `path`; returns "" or why it cannot be read: "does not
    // exist", "is a directory, not a file" or "cannot be read: <reason>".
    std::string open(const std::string& path);
    // Takes `bytes` as the file's text under the name `path`, as if read from it.
    void open_text(const std::string& path, std::string bytes);

    const std::string& name() const { return name_; }
    // The whole file as it was read when it was opened.
    const std::string& bytes() const { return bytes_; }

    // 1-based physical number of the line read last; once the end of the file
    // has been met, the number of lines the file has + 1.
    int line_number() const { return line_number_; }

    // Reads the next physical line, whatever its length, into `line` without
    // its line end ("\n" or "\r\n"; a final line without one is kept whole).
    // A UTF-8 byte-order mark before the first line, which some editors write,
    // is no part of it. Returns false at the end of the file.
    bool read_line(std::string& line);
    // Where the line read last begins in bytes().
    std::size_t line_begin() const { return line_begin_; }

    // Where the readers record the place of each value they read
    // (input/input_layout.h); null: nothing is recorded.
    FileLayout* layout() const { return layout_; }
    void set_layout(FileLayout* layout) { layout_ = layout; }

    // The characters of the line read last, its line end included ("\r\n"
    // counts two).
    std::size_t line_length() const { return line_length_; }

    // The file begins with a UTF-8 byte-order mark (which read_line skips).
    bool has_byte_order_mark() const;

private:
    std::string name_;
    std::string bytes_;
    std::size_t next_ = 0;  // where the next line begins in bytes_
    std::size_t line_begin_ = 0;
    FileLayout* layout_ = nullptr;
    int line_number_ = 0;
    std::size_t line_length_ = 0;
    bool at_end_ = false;
};

// Throws the Fatal of the constructor for a file that `open` gave `why` for.
[[noreturn]] void fail_to_open(const std::string& path, const std::string& why);

}  // namespace kes
