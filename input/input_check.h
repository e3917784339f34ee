#pragma once
// Where the readers report what they find wrong with the input. In a run the
// first error ends the reading (Fatal, with the message for the user); in a
// check every error is recorded and the readers go on with the next line.
// Warnings never stop anything. Everything found is kept for tests and, as
// it is found, printed: errors of a check on `errors_to`, warnings on
// `warnings_to` (standard output and standard error in the programs).
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kes {

class InputFile;

struct InputMessage {
    bool is_error = false;
    std::string text;  // "<file>:<line>: <what>", warnings "<file>:<line>: warning: <what>"
};

// Thrown in a check when a reader cannot go on with its file: the lines that
// follow depend on a value that could not be used (a count, a switch that
// chooses the lines to come, the end of the file). Read_input catches it and
// goes on with the next file.
struct FileStopped {};

class InputCheck {
public:
    // A run's check: the first error throws Fatal; warnings go to standard error.
    InputCheck();
    // A check that records every error (`stop_at_error` false) or stops at the
    // first; messages are printed as found on the given files (nullptr: kept only).
    InputCheck(bool stop_at_error, std::FILE* errors_to, std::FILE* warnings_to);

    // An error at the line that `file` read last: "<file>:<line>: <what>".
    void error(const InputFile& file, std::string_view what);
    // An error at a place given as text ("<file>:<line>" or "<file>"), or
    // none ("" : the text stands alone).
    void error_at(std::string_view place, std::string_view what);
    // A message that a run prints exactly as it stands, surrounding line ends
    // included (scripts and stored outputs match these messages' exact words
    // and line ends); a check puts `place` before it, without the line ends.
    void verbatim_error(std::string_view place, const std::string& message);

    void warning(const InputFile& file, std::string_view what);
    void warning_at(std::string_view place, std::string_view what);

    // Records the error and stops the reading of the file: FileStopped.
    [[noreturn]] void stop(const InputFile& file, std::string_view what);
    // Stops the reading of the file after an error already recorded.
    [[noreturn]] void stop() const;

    // Messages about these places ("<file>:<line>") begin with what made the
    // line ("--set round_coverage=1.5: test.kif:33: ..."): the lines that
    // overrides edited (input/overrides.h).
    struct LineOrigin {
        std::string place;
        std::string origin;
    };
    void set_line_origins(std::vector<LineOrigin> origins) { origins_ = std::move(origins); }

    bool stops_at_error() const { return stop_at_error_; }
    int errors() const { return errors_; }
    int warnings() const { return warnings_; }
    const std::vector<InputMessage>& messages() const { return messages_; }

private:
    void add(bool is_error, std::string text, const std::string& run_message);
    // "<origin>: " for a place that an override made, else "".
    std::string origin_of(std::string_view place) const;

    bool stop_at_error_ = true;
    std::FILE* errors_to_ = nullptr;
    std::FILE* warnings_to_ = nullptr;
    int errors_ = 0;
    int warnings_ = 0;
    std::vector<InputMessage> messages_;
    std::vector<LineOrigin> origins_;
};

// "<file>:<line>" of the line that `file` read last.
std::string place_of(const InputFile& file);

}  // namespace kes
