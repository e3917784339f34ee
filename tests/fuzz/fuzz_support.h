#pragma once
// What the fuzz harnesses share: a scratch folder of their own that they
// work in, the golden scenario's files to complete a fuzzed input with, and
// the reading of all three input files as a run and as kesmodel --check do.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "format/kof_check.h"
#include "input/input.h"
#include "input/input_check.h"
#include "model/model.h"
#include "system/fatal.h"

namespace kes::fuzz {

// A scratch folder of the harness (in /dev/shm when there is one, so that
// the files it writes cost no disk), made at the first call; its path ends
// in '/'. The harness does not change its working folder: libFuzzer reads
// and writes its corpus folders relative to it.
inline const std::string& scratch() {
    // Never destroyed: the exit handler that removes the folder needs it.
    static const std::string* const dir = [] {
        std::string base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
        std::string d = base + "/kes-fuzz-XXXXXX";
        if (mkdtemp(d.data()) == nullptr) std::abort();
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(scratch(), ec);
        });
        return new std::string(d + "/");
    }();
    return *dir;
}

inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_text(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), f) != text.size()) std::abort();
    std::fclose(f);
}

inline std::string as_text(const std::uint8_t* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

// The golden scenario's files, read once.
struct Scenario {
    std::string control_rest;  // the run-control file after its two file names
    std::string parameters;
    std::string drugs;
};

// The run-control file without its comment lines up to and including the
// second data line (the names of the parameter and drug files), which the
// harnesses write themselves.
inline std::string after_file_names(const std::string& control) {
    std::istringstream in(control);
    std::string line, rest;
    int data_lines = 0;
    while (std::getline(in, line)) {
        if (data_lines >= 2) {
            rest += line + "\n";
            continue;
        }
        if (!line.empty() && (line[0] == '/' || line[0] == '.')) continue;
        ++data_lines;
    }
    return rest;
}

inline const Scenario& golden_scenario() {
    static const Scenario s = [] {
        const std::filesystem::path dir =
            std::filesystem::path(KES_SOURCE_DIR) / "tests/golden/scenario";
        Scenario g;
        g.control_rest = after_file_names(read_text(dir / "golden.kif"));
        g.parameters = read_text(dir / "golden_parameters.txt");
        g.drugs = read_text(dir / "golden_drugs.txt");
        return g;
    }();
    return s;
}

// Writes the three input files into the scratch folder (the run-control
// file naming the other two, found beside it) and reads them as a run does,
// into `model`. True when the input was taken; its warnings are put in
// `warnings` when one is given.
inline bool read_as_run(Model& model, const std::string& control_rest,
                        const std::string& parameters, const std::string& drugs,
                        std::vector<std::string>* warnings = nullptr) {
    write_text(scratch() + "run.kif", "params.txt\ndrugs.txt\n" + control_rest);
    write_text(scratch() + "params.txt", parameters);
    write_text(scratch() + "drugs.txt", drugs);
    try {
        InputCheck quiet(true, nullptr, nullptr);
        read_input(model, scratch() + "run.kif", quiet);
        if (warnings != nullptr)
            for (const InputMessage& m : quiet.messages())
                if (!m.is_error) warnings->push_back(m.text);
        return quiet.errors() == 0;
    } catch (const Fatal&) {
        return false;
    }
}

// The same files read as kesmodel --check does: every error recorded and the
// reading gone on with.
inline void read_as_check() {
    Model model;
    InputCheck check(false, nullptr, nullptr);
    try {
        read_input(model, scratch() + "run.kif", check);
    } catch (const Fatal&) {
    }
}

// A run that ended wrote a crude output file that the reports take whole;
// anything else is a finding.
inline void require_whole_crude_file(const std::string& path, const char* whose) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) std::abort();
    const CrudeCheckResult check = check_crude_file(f);
    std::fclose(f);
    if (check.status != CrudeCheck::whole_file) {
        std::fprintf(stderr, "%s crude output file is refused: %s\n", whose, check.problem.c_str());
        std::abort();
    }
}

}  // namespace kes::fuzz
