/*
 * Brings every finding of the readers to one place, add, which either throws Fatal with the
 * wording for a run or prints, counts and keeps the message. error and warning work out the place
 * from the file and pass it on; error_at, verbatim_error and warning_at put the origin of an
 * overridden line and the place before the text. stop ends the reading of one file by an
 * exception.
 */
#include "input/input_check.h"

#include <string>

#include "input/input_file.h"
#include "system/fatal.h"

namespace kes {

InputCheck::InputCheck() : InputCheck(true, nullptr, stderr) {}

InputCheck::InputCheck(bool stop_at_error, std::FILE* errors_to, std::FILE* warnings_to)
    : stop_at_error_(stop_at_error), errors_to_(errors_to), warnings_to_(warnings_to) {}

std::string place_of(const InputFile& file) {
    return file.name() + ":" + std::to_string(file.line_number());
}

namespace {

std::string joined(std::string_view place, std::string_view what) {
    if (place.empty()) return std::string(what);
    return std::string(place) + ": " + std::string(what);
}

}  // namespace

void InputCheck::add(bool is_error, std::string text, const std::string& run_message) {
    // The throw comes first, so an error that ends a run is neither printed, counted nor kept
    // here: its text travels in the exception alone.
    if (is_error && stop_at_error_) throw Fatal(run_message);
    std::FILE* to = is_error ? errors_to_ : warnings_to_;
    if (to != nullptr) {
        std::fputs((text + "\n").c_str(), to);
        std::fflush(to);
    }
    (is_error ? errors_ : warnings_) += 1;
    messages_.push_back({is_error, std::move(text)});
}

void InputCheck::error(const InputFile& file, std::string_view what) {
    error_at(place_of(file), what);
}

std::string InputCheck::origin_of(std::string_view place) const {
    for (const LineOrigin& o : origins_)
        if (o.place == place) return o.origin + ": ";
    return "";
}

void InputCheck::error_at(std::string_view place, std::string_view what) {
    const std::string text = origin_of(place) + joined(place, what);
    add(true, text, text + "\n");
}

void InputCheck::verbatim_error(std::string_view place, const std::string& message) {
    // Cuts line ends at both ends only; those inside stay. A message of nothing but line ends
    // finds no first character and gives an empty text, which is why npos is tested before substr.
    const std::size_t begin = message.find_first_not_of('\n');
    const std::size_t end = message.find_last_not_of('\n');
    const std::string bare =
        begin == std::string::npos ? std::string() : message.substr(begin, end - begin + 1);
    const std::string origin = origin_of(place);
    add(true, origin + joined(place, bare), origin.empty() ? message : origin + bare + "\n");
}

void InputCheck::warning(const InputFile& file, std::string_view what) {
    warning_at(place_of(file), what);
}

void InputCheck::warning_at(std::string_view place, std::string_view what) {
    add(false, origin_of(place) + joined(place, "warning: " + std::string(what)), "");
}

void InputCheck::stop(const InputFile& file, std::string_view what) {
    // When the first error stops the run, this call throws Fatal and the next line is not reached.
    error(file, what);
    stop();
}

void InputCheck::stop() const { throw FileStopped{}; }

}  // namespace kes
