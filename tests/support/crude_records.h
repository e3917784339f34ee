#pragma once
// The survey records of a finished run's crude output file, read back for a
// test (none when the file cannot be opened or its header not read).
#include <cstdio>
#include <string>
#include <vector>

#include "format/kof_format.h"

namespace kes::test {

inline std::vector<SurveyRecord> records_of(const std::string& path) {
    std::vector<SurveyRecord> out;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return out;
    CrudeHeader h;
    if (read_header(f, h) == ReadStatus::ok) {
        SurveyRecord r;
        while (read_record(f, h, r) == ReadStatus::ok) out.push_back(r);
    }
    std::fclose(f);
    return out;
}

}  // namespace kes::test
