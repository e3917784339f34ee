#pragma once
// The one failure path of both programs: a message for the user, printed to
// standard output as it stands, then exit status 1. Code deep inside a run
// throws Fatal; the program entry prints the text and ends the process.
#include <stdexcept>
#include <string>

namespace kes {

class Fatal : public std::runtime_error {
public:
    explicit Fatal(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace kes
