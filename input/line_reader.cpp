#include "input/line_reader.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "system/fatal.h"

namespace kes {

bool read_data_line(InputFile& file, std::string& line) {
    while (file.read_line(line)) {
        if (line.empty() || (line[0] != '/' && line[0] != '.')) return true;
    }
    return false;
}

void require_data_line(InputFile& file, InputCheck& check, std::string& line,
                       std::string_view what) {
    if (!read_data_line(file, line)) {
        check.stop(file, "end of file where " + std::string(what) + " was expected");
    }
}

bool parse_whole(std::string_view text, int& value) {
    const std::string s(text);
    if (s.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(s.c_str(), &end, 10);
    if (end != s.c_str() + s.size() || errno == ERANGE || v < -2147483648LL || v > 2147483647LL)
        return false;
    value = static_cast<int>(v);
    return true;
}

bool parse_real(std::string_view text, float& value) {
    const std::string s(text);
    if (s.empty()) return false;
    errno = 0;
    char* end = nullptr;
    // strtof rounds as the "%f" scan does, so a valid file keeps its bytes.
    const float v = std::strtof(s.c_str(), &end);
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
    errno = 0;
    char* end = nullptr;
    const float v = std::strtof(text.c_str(), &end);
    if (end == text.c_str() + text.size() && end != text.c_str()) {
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

        double number = 0.0;
        if (token.empty()) {
            // Missing at the end of the line: 0, or the caller's default for
            // one of the last `optional` fields.
            if (i + optional >= fields.size()) {
                ++i;
                continue;
            }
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
        }
        ++i;
    }
    if (!missing.empty()) {
        check.warning(file, "the line ends before the " + listed(missing) + std::string(context) +
                                ": taken as 0");
    }
}

bool DataLine::all_valid() const {
    for (const Value& v : values_)
        if (!v.valid) return false;
    return true;
}

std::size_t DataLine::found() const {
    std::size_t n = 0;
    for (const Value& v : values_) n += v.given ? 1 : 0;
    return n;
}

void fail_at(const InputFile& file, std::string_view what) {
    throw Fatal(file.name() + ":" + std::to_string(file.line_number()) + ": " + std::string(what) +
                "\n");
}

std::string format_message(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::va_list again;
    va_copy(again, args);
    const int size = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

std::string numbered(std::string_view what, int number) {
    return std::string(what) + " " + std::to_string(number);
}

}  // namespace kes
