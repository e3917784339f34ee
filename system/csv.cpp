/*
 * Splits one table line into fields and reads single fields as numbers. The splitter passes over
 * the line once with two flags: whether it is inside quotes, and whether the current field was
 * quoted, which decides if its blanks are trimmed. The number readers accept a field only when the
 * conversion uses all of it.
 */
#include "system/csv.h"

#include <charconv>
#include <cmath>

namespace kes {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string trimmed(const std::string& text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && is_blank(text[begin])) ++begin;
    while (end > begin && is_blank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

}  // namespace

bool split_csv_line(const std::string& line, std::vector<std::string>& fields) {
    fields.clear();
    std::string field;
    bool quoted = false, was_quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c != '"') {
                field += c;
            } else if (i + 1 < line.size() && line[i + 1] == '"') {
                field += '"';
                ++i;
            } else {
                quoted = false;
            }
        } else if (c == '"' && trimmed(field).empty()) {
            // Only blanks may stand before an opening quote; a quote after other text, as in 5"x,
            // is kept as a character.
            quoted = was_quoted = true;
            field.clear();
        } else if (c == ',') {
            fields.push_back(was_quoted ? field : trimmed(field));
            field.clear();
            was_quoted = false;
        } else if (!was_quoted || !is_blank(c)) {
            field += c;
        }
    }
    // No comma ends the last field, so it is added here; an empty line gives one empty field.
    fields.push_back(was_quoted ? field : trimmed(field));
    return !quoted;
}

bool parse_csv_whole(const std::string& field, long long& value) {
    std::string digits = field;
    const std::size_t point = digits.find('.');
    if (point != std::string::npos) {
        if (point == 0 || digits.find_first_not_of('0', point + 1) != std::string::npos)
            return false;
        // "15.0" and "15." both become "15", while "15.5" and ".0" were refused above.
        digits.erase(point);
    }
    const char* end = digits.data() + digits.size();
    const auto r = std::from_chars(digits.data(), end, value);
    // A refused field such as "12x" may already have set value to 12.
    return r.ec == std::errc() && r.ptr == end && !digits.empty();
}

bool parse_csv_real(const std::string& field, double& value) {
    const char* end = field.data() + field.size();
    const auto r = std::from_chars(field.data(), end, value);
    return r.ec == std::errc() && r.ptr == end && !field.empty() && std::isfinite(value);
}

}  // namespace kes
