#pragma once
// Line-by-line reading of the three text input files, with the file name and
// physical line number kept for messages about the user's input.
//
// Comment rule, shared by all input files: a line whose first character is
// '/' or '.' is skipped wherever it stands. Nothing else is a comment: a blank
// line, or one that begins with a space, is a data line.
#include <cstdio>
#include <string>
#include <string_view>

namespace kes {

// An input file open for reading.
class InputFile {
public:
    // Opens `path` (as given, relative to the working directory) for reading.
    // Throws Fatal("file <path> does not exist") when it cannot be opened.
    explicit InputFile(const std::string& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    const std::string& name() const { return name_; }

    // 1-based physical number of the line read last; once the end of the file
    // has been met, the number of lines the file has + 1.
    int line_number() const { return line_number_; }

    // Reads the next physical line, whatever its length, into `line` without
    // its line end ("\n" or "\r\n"; a final line without one is kept whole).
    // Returns false at the end of the file.
    bool read_line(std::string& line);

private:
    std::string name_;
    std::FILE* file_ = nullptr;
    int line_number_ = 0;
    bool at_end_ = false;
};

// Reads the next data line into `line`, skipping comment lines. Returns false
// at the end of the file.
bool read_data_line(InputFile& file, std::string& line);

// Reads the next data line; at the end of the file throws
// "<file>:<n>: end of file where <what> was expected\n".
void require_data_line(InputFile& file, std::string& line, std::string_view what);

// A data line holding one value, "%d" or "%f"; 0 when the line holds none.
int read_int_line(InputFile& file, std::string& line, std::string_view what);
float read_float_line(InputFile& file, std::string& line, std::string_view what);

// Throws Fatal("<file>:<line>: <what>\n") for the line read last.
[[noreturn]] void fail_at(const InputFile& file, std::string_view what);

// printf-style text for messages.
std::string format_message(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "<what> <number>", for the lines of a repeated group ("survey 3").
std::string numbered(std::string_view what, int number);

}  // namespace kes
