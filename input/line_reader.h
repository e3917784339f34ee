#pragma once
// Line-by-line reading of the three text input files, with the file name and
// physical line number kept for messages about the user's input, and the
// values of a data line parsed and checked against the field table
// (input/input_fields.h).
//
// Comment rule, shared by all input files: a line whose first character is
// '/' or '.' is skipped wherever it stands. Nothing else is a comment: a blank
// line, or one that begins with a space, is a data line.
//
// Line length: the format's lines hold at most kFormatLineLength characters,
// the line end included. A longer line is read whole, with a warning naming
// it: a reader that keeps to the format takes each further 99 characters of
// it as a line of its own, so that the file means something else there (a
// long comment goes on as a data line).
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "input/input_check.h"
#include "input/input_fields.h"
#include "input/input_file.h"
#include "input/input_layout.h"

namespace kes {

constexpr std::size_t kFormatLineLength = 99;

// Reads the next data line into `line`, skipping comment lines, and warns
// about every line (comments too) longer than the format's. Returns false at
// the end of the file.
bool read_data_line(InputFile& file, InputCheck& check, std::string& line);

// Reads the next data line; at the end of the file reports
// "<file>:<n>: end of file where <what> was expected" and stops the file.
void require_data_line(InputFile& file, InputCheck& check, std::string& line,
                       std::string_view what);

// One data line, split into the values that its format asks for, each parsed
// as its field's type and checked against its domain:
// - a value that is not wholly a number of its type, or not finite, is an
//   error naming the field and the text found;
// - a value outside its domain is an error, or a warning for a switch or a
//   mode code (which keeps its meaning);
// - values missing at the end of the line count as 0, with one warning that
//   names them (none for the last `optional` fields); a missing value whose 0
//   is outside the domain is an error;
// - text after the last value is a note and is not read.
class DataLine {
public:
    // Reads the next data line of `file`. `what` names the line for the end
    // of the file; `context` follows each field's label in messages
    // (" of survey 3"). At the end of the file the file is stopped.
    void read(InputFile& file, InputCheck& check, std::string_view what,
              std::initializer_list<Field> fields, std::string_view context = "",
              std::size_t optional = 0);
    // The same for a line already read (`text`, the line `file` read last),
    // its values from position `from` on. The last `optional` fields may be
    // left out with no message: they are then not given(), and the caller
    // takes their defaults.
    void parse(const InputFile& file, InputCheck& check, std::string text, std::size_t from,
               std::initializer_list<Field> fields, std::string_view context = "",
               std::size_t optional = 0);

    int whole(std::size_t i) const { return values_[i].whole; }
    float real(std::size_t i) const { return values_[i].real; }
    // The value was on the line.
    bool given(std::size_t i) const { return values_[i].given; }
    // The value (given or 0) was read and lies in its domain; a switch or
    // mode outside its listed values counts as valid.
    bool valid(std::size_t i) const { return values_[i].valid; }
    bool all_valid() const;
    // The number of values the line gave, at most the number of fields.
    std::size_t found() const;
    const std::string& text() const { return line_; }

private:
    struct Value {
        int whole = 0;
        float real = 0.0f;
        bool given = false;
        bool valid = true;
    };
    std::string line_;
    std::vector<Value> values_;
};

// Records in the file's layout, when it has one (input/input_layout.h), that
// characters `begin` to `end` of the line read last are the value of
// `field`; with `whole_line`, that the whole line of `end` characters is.
// DataLine records the values it parses itself.
void record_value(const InputFile& file, Field field, std::size_t begin, std::size_t end,
                  bool whole_line = false);

// Parses `text` wholly as a decimal whole number of 32 bits (a sign allowed).
bool parse_whole(std::string_view text, int& value);
// Parses `text` as a whole number of 32 bits followed by a decimal point and
// nothing but zeros ("300.0", "2000.", "-4.00"): the "%d" scan reads the
// number and stops at the point. Such a value is taken only where nothing
// follows it on the line, since the next value would be scanned from the point.
bool parse_whole_with_point(std::string_view text, int& value);
// Parses `text` wholly as a finite real held as a 32-bit float, rounded as
// the "%f" scan rounds it. False for text that is no number, or for inf, nan
// and numbers beyond the float range.
bool parse_real(std::string_view text, float& value);

// Throws Fatal("<file>:<line>: <what>\n") for the line read last.
[[noreturn]] void fail_at(const InputFile& file, std::string_view what);

// printf-style text for messages.
std::string format_message(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "<what> <number>", for the lines of a repeated group ("survey 3").
std::string numbered(std::string_view what, int number);

}  // namespace kes
