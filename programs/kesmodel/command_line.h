#pragma once
// The command line of kesmodel, parsed into a plain record (ModelOptions,
// model/model_options.h): `kesmodel [options] [run]`. The parser is built in
// one place (command_line.cpp), so that every option of the program is
// declared, documented in --help and refused when unknown by the same code.
#include <cstdio>

#include "model/model_options.h"

namespace kes {

struct ModelCommandLine {
    ModelOptions options;
    // True when the program ends at once with `exit_status`: after --help or
    // --version (0), or a command line that cannot be used (1).
    bool done = false;
    int exit_status = 0;
};

// Parses the arguments. --help and --version, and the reason a command line
// is refused followed by the one-line usage and a pointer to --help, are
// printed on `out`.
ModelCommandLine parse_model_command_line(int argc, const char* const* argv, std::FILE* out);

}  // namespace kes
