#pragma once
// What kesmodel and kesreport do alike with their CLI11 parsers: answer
// --help and --version, refuse a command line that cannot be used, and keep
// the arguments after the positionals apart from unknown options. Header-only,
// so that only the two command_line.cpp files, which include CLI11, use it.
#include <CLI/CLI.hpp>
#include <charconv>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tables/table_choice.h"

namespace kes {

// A whole number from lo to hi, for --draws and --jobs.
inline CLI::Validator whole_number_in(long long lo, long long hi) {
    return CLI::Validator(
        [lo, hi](const std::string& text) -> std::string {
            long long value = 0;
            const char* end = text.data() + text.size();
            const auto res = std::from_chars(text.data(), end, value);
            if (res.ec != std::errc() || res.ptr != end || value < lo || value > hi)
                return "\"" + text + "\" is not a whole number from " + std::to_string(lo) +
                       " to " + std::to_string(hi);
            return "";
        },
        "", "whole number");
}

// A list of an ensemble's tables, as --tables takes it (tables/table_choice.h).
inline CLI::Validator table_list() {
    return CLI::Validator(
        [](const std::string& text) {
            TableChoice choice;
            return parse_table_choice(text, choice);
        },
        "", "tables");
}

// The one-line usage and the pointer to --help that follow every refusal.
inline std::string usage_hint(const CLI::App& app) {
    return CLI::Formatter().make_usage(&app, app.get_name()) + "Run with --help for the options.\n";
}

// The refusal of a command line: the reason, the usage and the pointer to
// --help, not the whole help text, which would bury the reason.
inline void print_refusal(const CLI::App& app, const std::string& reason, std::FILE* out) {
    const std::string text = app.get_name() + ": " + reason + "\n" + usage_hint(app);
    std::fputs(text.c_str(), out);
    std::fflush(out);
}

// The end of parsing when the program ends at once: its exit status.
struct ParseEnd {
    bool done = false;
    int exit_status = 0;
};

// Parses the arguments with `app` (which allows extras). --help and --version
// are answered on `out` and end the program with 0; a command line that does
// not parse, or an unknown option among the extras, is refused on `out` and
// ends it with 1. The other extras go into `extras`, in order.
inline ParseEnd parse_or_answer(CLI::App& app, int argc, const char* const* argv, std::FILE* out,
                                std::vector<std::string>& extras) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() != static_cast<int>(CLI::ExitCodes::Success)) {
            print_refusal(app, e.what(), out);
            return {true, 1};
        }
        std::ostringstream text;
        app.exit(e, text, text);
        std::fputs(text.str().c_str(), out);
        std::fflush(out);
        return {true, 0};
    }
    for (const std::string& arg : app.remaining()) {
        if (arg == "--") continue;
        if (arg.size() > 1 && arg[0] == '-') {
            print_refusal(app, "unknown option " + arg, out);
            return {true, 1};
        }
        extras.push_back(arg);
    }
    return {};
}

}  // namespace kes
