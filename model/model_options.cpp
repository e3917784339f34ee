/*
 * Converts months and seeds between text and numbers, with the reason for a refusal handed back as
 * text for the caller to report. Both parsers check the characters before converting, so signs,
 * spaces or letters out of place never reach the arithmetic. An empty result means success.
 */
#include "model/model_options.h"

#include <cstdio>

namespace kes {

std::string parse_year_month(const std::string& text, YearMonth& when) {
    const std::size_t slash = text.find('/');
    const std::string year = text.substr(0, slash);
    const std::string month = slash == std::string::npos ? "" : text.substr(slash + 1);
    const auto digits = [](const std::string& t, std::size_t max) {
        return !t.empty() && t.size() <= max &&
               t.find_first_not_of("0123456789") == std::string::npos;
    };
    const std::string usage = "\"" + text + "\" is not a month: give YEAR or YEAR/MONTH (2000/7)";
    // At most four digits keep std::stoi from overflowing. A slash demands a month, so "2000/" is
    // refused while "2000" passes.
    if (!digits(year, 4) || (slash != std::string::npos && !digits(month, 2))) return usage;
    when.year = std::stoi(year);
    when.month = month.empty() ? 1 : std::stoi(month);
    // Both fields are already set here, so `when` is meaningful only if the result is empty.
    if (when.month < 1 || when.month > 12)
        return "the month " + month + " of \"" + text + "\" is outside 1 to 12";
    return "";
}

std::string year_month_text(int absolute_month) {
    // Rounds down for negative months too, keeping the month within 1 to 12: -1 gives year -1 and
    // month 12, -12 gives year -1 and month 1.
    const int year = absolute_month >= 0 ? absolute_month / 12 : -((-absolute_month + 11) / 12);
    const int month = absolute_month - 12 * year + 1;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d/%02d", year, month);
    return buf;
}

SeedText read_seed(const std::string& text, std::int32_t& seed) {
    // Decimal only: a leading 0 does not make the number octal.
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) i = 1;
    // The first test catches an empty text and a lone sign.
    if (i == text.size() || text.find_first_not_of("0123456789", i) != std::string::npos)
        return SeedText::not_whole;
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
        // Stopping at the first excess keeps a long digit string from wrapping round to an
        // acceptable value.
        if (value > 4294967295ULL) break;
    }
    if (value > (negative ? 2147483648ULL : 4294967295ULL)) return SeedText::out_of_range;
    // Tested on the value, so "-0" and "000" count as zero too.
    if (value == 0) return SeedText::zero;
    // Two's complement by hand: -1 becomes 4294967296 - 1 = 4294967295, the same pattern as that
    // number given unsigned.
    const std::uint64_t pattern = negative ? (std::uint64_t{1} << 32) - value : value;
    seed = static_cast<std::int32_t>(static_cast<std::uint32_t>(pattern));
    return SeedText::seed;
}

std::string parse_seed(const std::string& text, std::int32_t& seed) {
    switch (read_seed(text, seed)) {
    case SeedText::seed:
        return "";
    case SeedText::not_whole:
        return "the seed \"" + text + "\" is not a whole number";
    case SeedText::out_of_range:
        return "the seed " + text + " is not a 32-bit integer";
    case SeedText::zero:
        return "the seed 0 would mean the clock: give a non-zero seed";
    }
    return "";
}

}  // namespace kes
