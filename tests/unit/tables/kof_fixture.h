#pragma once
// Small crude output files made in code, for the tests of the long tables:
// one age class (0-9) and two mf-count classes (0, 1+) unless a test asks
// for others.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/kof_format.h"
#include "support/scratch_dir.h"

namespace kes::test {

inline CrudeHeader small_header() {
    CrudeHeader h;
    h.n_age_classes = 1;
    h.age_class_bound = {10};
    h.std_weight = {100};
    h.n_mf_classes = 2;
    h.mf_class_bound = {0, 1, kClassSentinel};
    return h;
}

// A record of the small layout in which every sex has `examined` persons in
// the one class, `mf_positive` of them positive and `with_worms` carrying
// worms; the all-ages cell repeats the class, as a run's tables would.
inline SurveyRecord small_record(std::int32_t time, std::int32_t examined, std::int32_t mf_positive,
                                 std::int32_t with_worms) {
    SurveyRecord r;
    r.resize(1, 2);
    r.time = time;
    r.blood_volume = 1.0f;
    for (SexBlock& b : r.sex) {
        for (std::size_t c = 0; c < 2; ++c) {
            b.examined[c] = examined;
            b.mf_positive[c] = mf_positive;
            b.with_worms[c] = with_worms;
            b.mf_count_freq[c * 2] = examined - mf_positive;
            b.mf_count_freq[c * 2 + 1] = mf_positive;
        }
    }
    return r;
}

inline std::string kof_bytes(const CrudeHeader& h, const std::vector<SurveyRecord>& records) {
    std::vector<unsigned char> all, part;
    encode_header(h, all);
    for (const SurveyRecord& r : records) {
        encode_record(r, h.n_age_classes, h.n_mf_classes, part);
        all.insert(all.end(), part.begin(), part.end());
    }
    return std::string(all.begin(), all.end());
}

inline void write_kof(const std::filesystem::path& path, const CrudeHeader& h,
                      const std::vector<SurveyRecord>& records) {
    std::filesystem::create_directories(path.parent_path());
    write_file(path, kof_bytes(h, records));
}

// The lines of a text, without their line ends.
inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

}  // namespace kes::test
