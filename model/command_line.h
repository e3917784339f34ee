#pragma once
// The command line of kesmodel, parsed into a plain record: `kesmodel
// [options] [run]`. The parser is built in one place (command_line.cpp), so
// that every option of the program is declared, documented in --help and
// refused when unknown by the same code.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace kes {

struct ModelOptions {
    std::string run_name = "test";     // the run as given; "test" without one
    std::vector<std::string> ignored;  // further arguments: ignored, as they always were
    // --seed N: the seed of the random stream, overriding kes_seed.dat; N is
    // kept as its 32-bit pattern (4294967295 and -1 are the same seed).
    std::optional<std::int32_t> seed;
    std::string out;     // --out NAME: outputs NAME.kof and NAME.dko; empty: from the run name
    bool check = false;  // --check: read and check the input, list what is wrong, run nothing

    // An ensemble (--draws R or --seeds FILE): R draws of each run. Then
    // `runs` holds every run given (the run name and the arguments after it),
    // --seed is the base seed S and --out the ensemble's folder.
    std::vector<std::string> runs;
    std::size_t draws = 0;   // --draws R; 0 with --seeds: every seed of the file
    std::string seeds_file;  // --seeds FILE
    unsigned jobs = 0;       // --jobs N; 0: one worker per core
    bool force = false;      // --force: replace the ensemble in the folder
    bool quiet = false;      // --quiet: no progress on standard error
    bool task_list = false;  // --task-list: prepare the folder and tasks.txt, run nothing
    bool ensemble() const { return draws > 0 || !seeds_file.empty(); }
};

struct ModelCommandLine {
    ModelOptions options;
    // True when the program ends at once with `exit_status`: after --help or
    // --version (0), or a command line that cannot be used (1).
    bool done = false;
    int exit_status = 0;
};

// Reads a seed as given to --seed: a decimal integer, not 0, within
// -2147483648 .. 4294967295, stored as its 32-bit pattern. Returns "" or the
// reason it cannot be a seed.
std::string parse_seed(const std::string& text, std::int32_t& seed);

// Parses the arguments. --help and --version, and the reason a command line
// is refused followed by the help text, are printed on `out`.
ModelCommandLine parse_model_command_line(int argc, const char* const* argv, std::FILE* out);

}  // namespace kes
