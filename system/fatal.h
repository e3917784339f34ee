#pragma once
// The one failure path of both programs: a message for the user, printed to
// standard output as it stands, then exit status 1. Code deep inside a run
// throws Fatal; the program entry prints the text and ends the process.
#include <stdexcept>
#include <string>
#include <string_view>

namespace kes {

class Fatal : public std::runtime_error {
public:
    explicit Fatal(const std::string& message) : std::runtime_error(message) {}
};

// The message for the user of the exception being handled; called only
// inside a catch block. A Fatal's text as it stands; exhausted memory (no
// allocation, or a size beyond what memory can hold) "memory full\n"; any
// other standard exception `lead`, its text and "\n" ("the run failed: ...").
// Anything else is thrown on.
std::string failure_message(std::string_view lead);

// Prints failure_message(lead) to standard output and returns 1, the exit
// status of a failed command; called only inside a catch block.
int print_failure(std::string_view lead);

}  // namespace kes
