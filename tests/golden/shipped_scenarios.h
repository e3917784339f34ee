#pragma once
// The run-control files of every shipped example and of the golden scenario,
// found in the source tree, so that an example added there is taken by each
// test that goes over them all (the reference month, resumed runs).
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

namespace kes::test {

inline std::vector<std::filesystem::path> shipped_scenarios() {
    std::vector<std::filesystem::path> found;
    for (const char* folder : {"examples", "tests/golden/scenario"})
        for (const auto& entry : std::filesystem::recursive_directory_iterator(
                 std::filesystem::path(KES_SOURCE_DIR) / folder))
            if (entry.is_regular_file() && entry.path().extension() == ".kif")
                found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    return found;
}

// A test's name for one of them: its run name, anything but a letter or a
// digit as '_'.
inline std::string scenario_test_name(const std::filesystem::path& control) {
    std::string name = control.stem().string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

}  // namespace kes::test
