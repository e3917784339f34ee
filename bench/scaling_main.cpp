// kes_scaling: the helper of bench/compare.py, usable by hand too.
//   kes_scaling scenario <community> <persons> <years> <dir>
//       writes the community's scenario folder; prints the run name
//   kes_scaling count <run>
//       runs <run> in the working directory as kesmodel would, with the same
//       outputs, and prints what it did and held as "name value" lines
#include <cstdio>
#include <exception>
#include <string>

#include "bench/scaling.h"

namespace {

int usage() {
    std::fputs(
        "usage: kes_scaling scenario <community> <persons> <years> <dir>\n"
        "       kes_scaling count <run>\n"
        "communities: light, large\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::string command = argc > 1 ? argv[1] : "";
        if (command == "scenario" && argc == 6) {
            const std::string run = kes::bench::write_scenario(
                kes::bench::community(argv[2]), std::stoi(argv[3]), std::stoi(argv[4]), argv[5]);
            std::printf("%s\n", run.c_str());
            return 0;
        }
        if (command == "count" && argc == 3) {
            std::fputs(kes::bench::format_counts(kes::bench::count_run(argv[2])).c_str(), stdout);
            return 0;
        }
        return usage();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kes_scaling: %s", e.what());
        return 1;
    }
}
