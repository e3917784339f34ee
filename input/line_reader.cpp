/*
 * Turns lines of text into checked numbers: comment lines are passed over, a line is cut at
 * blanks, and each token is parsed by the type of its field, held against the field's domain and
 * recorded in the layout. Faults go to the InputCheck; where that returns instead of throwing, the
 * value is marked invalid and parsing goes on with the next field, so a caller must ask for
 * validity before using a value. The number parsers write their result only when they succeed.
 */
#include "input/line_reader.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "system/fatal.h"

namespace kes {

namespace {

void warn_about_length(const InputFile& file, InputCheck& check) {
    const std::size_t length = file.line_length();
    // With 99 characters allowed, the line end among them, the message puts the start of the extra
    // line at character 100 and asks for at most 98 characters before the line end.
    check.warning(file, format_message("the line has %zu characters with its line end, more than "
                                       "the %zu of the input format: kesmodel reads it whole, but "
                                       "a reader that keeps to the format reads characters %zu "
                                       "on as a line of its own (data unless it begins with / or "
                                       ".); break it into lines of at most %zu characters",
                                       length, kFormatLineLength, kFormatLineLength + 1,
                                       kFormatLineLength - 1));
}

}  // namespace

bool read_data_line(InputFile& file, InputCheck& check, std::string& line) {
    while (file.read_line(line)) {
        if (file.line_length() > kFormatLineLength) warn_about_length(file, check);
        if (line.empty() || (line[0] != '/' && line[0] != '.')) return true;
    }
    return false;
}

void require_data_line(InputFile& file, InputCheck& check, std::string& line,
                       std::string_view what) {
    if (!read_data_line(file, check, line)) {
        check.stop(file, "end of file where " + std::string(what) + " was expected");
    }
}

bool parse_whole(std::string_view text, int& value) {
    // strtoll needs a terminating null, which a string_view does not promise, so the text is
    // copied.
    const std::string s(text);
    if (s.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(s.c_str(), &end, 10);
    // strtoll stops at the first character it cannot use, so "12a" leaves `end` short and fails.
    // The wider type shows 2147483648 as it is, to be refused by the range test; ERANGE catches
    // what is too long even for 64 bits.
    if (end != s.c_str() + s.size() || errno == ERANGE || v < -2147483648LL || v > 2147483647LL)
        return false;
    value = static_cast<int>(v);
    return true;
}

bool parse_whole_with_point(std::string_view text, int& value) {
    const std::size_t point = text.find('.');
    // A digit must stand right before the point: ".0" and "-.0" are refused, while "-4.00" passes
    // as -4.
    if (point == std::string_view::npos || point == 0 ||
        !std::isdigit(static_cast<unsigned char>(text[point - 1])))
        return false;
    // For "2000." the search begins at the end of the text and finds nothing, so a bare point is
    // accepted.
    if (text.find_first_not_of('0', point + 1) != std::string_view::npos) return false;
    return parse_whole(text.substr(0, point), value);
}

namespace {

// A hexadecimal number ("0x1p3", "-0X10"), which strtof takes and the real
// fields do not: their values are decimal.
bool hexadecimal(std::string_view text) {
    // A sign moves the test for the prefix on by one character.
    const std::size_t at = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    return text.size() > at + 1 && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X');
}

}  // namespace

bool parse_real(std::string_view text, float& value) {
    const std::string s(text);
    if (s.empty() || hexadecimal(text)) return false;
    errno = 0;
    char* end = nullptr;
    // strtof rounds as the "%f" scan does, so a valid file keeps its bytes.
    const float v = std::strtof(s.c_str(), &end);
    // The result decides, not errno: overflow gives infinity and is refused, while a number too
    // small for a float is taken as the tiny or zero value that strtof returns.
    if (end != s.c_str() + s.size() || !std::isfinite(v)) return false;
    value = v;
    return true;
}

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Why `text` is not a value of the type: "is not a whole number", ...
std::string not_a_value(FieldType type, const std::string& text) {
    if (type == FieldType::whole) {
        // A number of digits that parse_whole refused is too long.
        errno = 0;
        char* end = nullptr;
        std::strtoll(text.c_str(), &end, 10);
        if (end == text.c_str() + text.size() && end != text.c_str())
            return "is beyond the range of a whole number of 32 bits";
        return "is not a whole number";
    }
    if (hexadecimal(text)) return "is a hexadecimal number; a real field takes a decimal one";
    errno = 0;
    char* end = nullptr;
    const float v = std::strtof(text.c_str(), &end);
    if (end == text.c_str() + text.size() && end != text.c_str()) {
        // Both the word "inf" and an overflow such as 1e99 come back as infinity; only the
        // overflow sets ERANGE, which tells the two messages apart.
        if (std::isnan(v) || (std::isinf(v) && errno != ERANGE)) return "is not a finite number";
        return "is beyond the range of a 32-bit real";
    }
    return "is not a number";
}

// "a, b and c"
std::string listed(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
        text += items[i];
    }
    return text;
}

}  // namespace

void DataLine::read(InputFile& file, InputCheck& check, std::string_view what,
                    std::initializer_list<Field> fields, std::string_view context,
                    std::size_t optional) {
    std::string text;
    require_data_line(file, check, text, what);
    parse(file, check, std::move(text), 0, fields, context, optional);
}

void DataLine::parse(const InputFile& file, InputCheck& check, std::string text, std::size_t from,
                     std::initializer_list<Field> fields, std::string_view context,
                     std::size_t optional) {
    line_ = std::move(text);
    // A DataLine may be used again: each value starts anew as 0, not given and valid.
    values_.assign(fields.size(), Value{});

    std::size_t at = from;
    std::vector<std::string> missing;
    std::size_t i = 0;
    for (const Field field : fields) {
        const FieldEntry& entry = field_entry(field);
        Value& v = values_[i];
        const std::string name = std::string(entry.label) + std::string(context);
        while (at < line_.size() && is_blank(line_[at])) ++at;
        const std::size_t begin = at;
        while (at < line_.size() && !is_blank(line_[at])) ++at;
        const std::string token = line_.substr(begin, at - begin);
        // Recorded before any check, and for a missing value too: begin and end are then both the
        // length of the line, the point where an override can add it.
        record_value(file, field, begin, at);

        double number = 0.0;
        if (token.empty()) {
            // Missing at the end of the line: 0, or the caller's default for
            // one of the last `optional` fields.
            if (i + optional >= fields.size()) {
                // With five fields and `optional` 2 this is reached for i 3 and 4; the value stays
                // 0, not given and valid.
                ++i;
                continue;
            }
            // A missing value counts as 0, so 0 is what the domain must hold. Domains that only
            // warn or have their own message let it pass, to be named in the warning after the
            // loop.
            if (!entry.domain.contains(0.0) && !entry.domain.warn_only &&
                !entry.domain.own_message) {
                check.error(file, name + " is missing, and 0 " + outside_domain(entry, 0.0));
                v.valid = false;
            } else {
                missing.push_back(entry.label);
            }
            ++i;
            continue;
        }
        v.given = true;
        bool parsed = false;
        if (entry.type == FieldType::whole) {
            parsed = parse_whole(token, v.whole);
            if (!parsed && parse_whole_with_point(token, v.whole)) {
                // "300.0": the whole number, where no value follows it.
                std::size_t next = at;
                while (next < line_.size() && is_blank(line_[next])) ++next;
                // Accepted for the last field asked for, even with a note behind it, or when only
                // blanks follow. With two fields, "300.0 5" is refused.
                parsed = i + 1 == fields.size() || next == line_.size();
                if (!parsed) {
                    check.error(file, name + " \"" + token +
                                          "\" has a decimal point, and more values follow on "
                                          "the line: the point ends a whole number, so the next "
                                          "value would be read from \"" +
                                          token.substr(token.find('.')) + "\"; write " +
                                          std::to_string(v.whole));
                    // v.whole already holds the number, so this flag is what tells the caller not
                    // to use it.
                    v.valid = false;
                    ++i;
                    continue;
                }
            }
            number = v.whole;
        } else {
            parsed = parse_real(token, v.real);
            number = v.real;
        }
        if (!parsed) {
            check.error(file, name + " \"" + token + "\" " + not_a_value(entry.type, token));
            v.valid = false;
        } else if (!entry.domain.own_message && !entry.domain.contains(number)) {
            if (entry.domain.warn_only) {
                check.warning(file, name + " " + token + " " + outside_domain(entry, number) +
                                        ": " + entry.domain.otherwise);
            } else {
                std::string why = name + " \"" + token + "\" " + outside_domain(entry, number);
                if (*entry.hint != '\0') why += std::string(" (") + entry.hint + ")";
                check.error(file, why);
                v.valid = false;
            }
        } else {
            // Values inside their domain come here, and those whose domain has its own message; an
            // empty text means there is nothing to warn about.
            const std::string slip = slip_warning(entry, number, name + " " + token);
            if (!slip.empty()) check.warning(file, slip);
        }
        ++i;
    }
    if (!missing.empty()) {
        check.warning(file, "the line ends before the " + listed(missing) + std::string(context) +
                                ": taken as 0");
    }
}

bool DataLine::all_valid() const {
    // Optional values left out are still valid, so they do not make the line invalid.
    for (const Value& v : values_)
        if (!v.valid) return false;
    return true;
}

std::size_t DataLine::found() const {
    std::size_t n = 0;
    // A value that stood on the line but was refused is counted as well.
    for (const Value& v : values_) n += v.given ? 1 : 0;
    return n;
}

void record_value(const InputFile& file, Field field, std::size_t begin, std::size_t end,
                  bool whole_line) {
    FileLayout* layout = file.layout();
    if (layout == nullptr) return;
    // Positions in the line become positions in the file: characters 4 to 7 of a line that begins
    // at byte 120 are bytes 124 to 127. The file must therefore still be at the line that the
    // value came from.
    layout->add(field, file.line_number(), file.line_begin(),
                file.line_begin() + (whole_line ? 0 : begin), file.line_begin() + end, whole_line);
}

void fail_at(const InputFile& file, std::string_view what) {
    throw Fatal(file.name() + ":" + std::to_string(file.line_number()) + ": " + std::string(what) +
                "\n");
}

std::string format_message(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    // vsnprintf uses up its argument list, so the second pass, which writes the text, needs a copy
    // made before the first.
    std::va_list again;
    va_copy(again, args);
    const int size = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    // The extra 1 is for the terminating null, which falls on the string's own. A negative size,
    // an encoding error, gives an empty text.
    if (size > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

std::string numbered(std::string_view what, int number) {
    return std::string(what) + " " + std::to_string(number);
}

}  // namespace kes
