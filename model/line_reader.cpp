/*
 * Turns a text file into numbered lines for the input readers, and a refusal into a Fatal carrying
 * the file name and that number. The functions build on each other: read_line counts physical
 * lines, read_data_line drops comments, require_data_line makes the end an error, and the value
 * readers scan a number from the line's start. A message takes the count held at that moment, so a
 * caller must fail before reading further.
 */
#include "model/line_reader.h"

#include <cstdarg>
#include <cstdio>

#include "common/fatal.h"

namespace kes {

InputFile::InputFile(const std::string& path) : name_(path) {
    file_ = std::fopen(path.c_str(), "r");
    if (file_ == nullptr) throw Fatal("file " + path + " does not exist");
}

InputFile::~InputFile() {
    if (file_ != nullptr) std::fclose(file_);
}

bool InputFile::read_line(std::string& line) {
    line.clear();
    int c = std::getc(file_);
    // Only an EOF before any character ends the reading, so "a\nb" and "a\nb\n" both give two
    // lines.
    if (c == EOF) {
        // The end counts as the line after the last one, once.
        if (!at_end_) {
            at_end_ = true;
            ++line_number_;
        }
        return false;
    }
    while (c != EOF && c != '\n') {
        line.push_back(static_cast<char>(c));
        c = std::getc(file_);
    }
    ++line_number_;
    // Only a line end that is really there is removed: a '\r' is part of it
    // only when the '\n' follows.
    if (c == '\n' && !line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

bool read_data_line(InputFile& file, std::string& line) {
    while (file.read_line(line)) {
        if (line.empty() || (line[0] != '/' && line[0] != '.')) return true;
    }
    return false;
}

void require_data_line(InputFile& file, std::string& line, std::string_view what) {
    if (!read_data_line(file, line)) {
        fail_at(file, "end of file where " + std::string(what) + " was expected");
    }
}

int read_int_line(InputFile& file, std::string& line, std::string_view what) {
    require_data_line(file, line, what);
    // Stays 0 when the scan matches nothing; text after the number is ignored, so "12 abc" gives
    // 12.
    int value = 0;
    std::sscanf(line.c_str(), "%d", &value);
    return value;
}

float read_float_line(InputFile& file, std::string& line, std::string_view what) {
    require_data_line(file, line, what);
    float value = 0.0f;
    std::sscanf(line.c_str(), "%f", &value);
    return value;
}

void fail_at(const InputFile& file, std::string_view what) {
    throw Fatal(file.name() + ":" + std::to_string(file.line_number()) + ": " + std::string(what) +
                "\n");
}

std::string format_message(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    // The measuring call uses up args, so the writing call needs its own copy.
    std::va_list again;
    va_copy(again, args);
    const int size = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    // The size + 1 leaves room for the terminator, which falls on the string's own closing null.
    if (size > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

std::string numbered(std::string_view what, int number) {
    return std::string(what) + " " + std::to_string(number);
}

}  // namespace kes
