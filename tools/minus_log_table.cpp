// Writes the source of kMinusLogUniform (numerics/random.h): -log(u) of every
// uniform01 value u = r / 32768, r = 1..32767, each computed here by std::log
// from the same u as the simulation's draws, and written as an exact hex float
// so that the compiler stores the very bits std::log gave. The table then lies
// in read-only data, ready before the program starts, instead of being
// computed by every process (32,767 logarithms, a good part of a small run).
//
//   minus_log_table OUTPUT.cpp
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "numerics/random.h"

namespace {

// The argument goes through a volatile, so that no compiler evaluates the
// logarithm itself (with its own arithmetic) in place of the library's.
double minus_log_of_uniform(int r) {
    volatile double u = kes::uniform01_value(r);
    return -std::log(u);
}

std::string table_source() {
    std::ostringstream out;
    out << "// Generated at build time by tools/minus_log_table.cpp: do not edit.\n"
           "#include \"numerics/random.h\"\n\n"
           "namespace kes {\n\n"
           "constinit const MinusLogUniformTable kMinusLogUniform = {{\n"
           "    0x0p+0,  // never read: uniform01 skips the raw draw 0\n";
    char value[64];
    for (int r = 1; r < 32768; ++r) {
        std::snprintf(value, sizeof value, "%a", minus_log_of_uniform(r));
        out << "    " << value << ",\n";
    }
    out << "}};\n\n}  // namespace kes\n";
    return out.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: minus_log_table OUTPUT.cpp\n";
        return 1;
    }
    const std::string path = argv[1];
    const std::string source = table_source();
    // Written beside and renamed, so that a failed build leaves no half table.
    const std::string part = path + ".part";
    {
        std::ofstream file(part, std::ios::binary | std::ios::trunc);
        file << source;
        file.close();
        if (!file) {
            std::cerr << "minus_log_table: cannot write " << part << "\n";
            std::remove(part.c_str());
            return 1;
        }
    }
    if (std::rename(part.c_str(), path.c_str()) != 0) {
        std::cerr << "minus_log_table: cannot rename " << part << " to " << path << "\n";
        std::remove(part.c_str());
        return 1;
    }
    return 0;
}
