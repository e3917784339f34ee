#pragma once
// Small crude output files made in code, for the tests of the long tables:
// one age class (0-9) and two mf-count classes (0, 1+) unless a test asks
// for others.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "format/kof_format.h"
#include "support/scratch_dir.h"
#include "tables/table_choice.h"

namespace kes::test {

// The three tables an ensemble wrote before the choice of tables.
inline TableChoice three_tables() { return choose_tables("draws,ntdmc,summary"); }

inline CrudeHeader small_header() {
    CrudeHeader h;
    h.n_age_classes = 1;
    h.age_class_bound = {10};
    h.std_weight = {100};
    h.n_mf_classes = 2;
    h.mf_class_bound = {0, 1, kClassSentinel};
    return h;
}

// Completes a record of the small layout as a run does: the all-ages cell of
// each sex is its one age class, and both sexes are the men plus the women,
// their means formed from the sums behind them.
inline void complete_small_record(SurveyRecord& r) {
    for (std::size_t s = 0; s < 2; ++s) {
        SexBlock& b = r.sex[s];
        for (auto* v : {&b.examined, &b.with_worms, &b.mf_positive, &b.lymphoedema_and_mf,
                        &b.hydrocele_and_mf, &b.lymphoedema, &b.hydrocele})
            (*v)[1] = (*v)[0];
        for (auto* v : {&b.worm_mean, &b.mf_arithmetic_mean, &b.mf_geometric_mean, &b.foi_worms,
                        &b.foi_larvae})
            (*v)[1] = (*v)[0];
        b.mf_count_freq[2] = b.mf_count_freq[0];
        b.mf_count_freq[3] = b.mf_count_freq[1];
    }
    const SexBlock& men = r.sex[0];
    const SexBlock& women = r.sex[1];
    SexBlock& both = r.sex[2];
    for (std::size_t c = 0; c < 2; ++c) {
        for (auto field : {&SexBlock::examined, &SexBlock::with_worms, &SexBlock::mf_positive,
                           &SexBlock::lymphoedema_and_mf, &SexBlock::hydrocele_and_mf,
                           &SexBlock::lymphoedema, &SexBlock::hydrocele})
            (both.*field)[c] = (men.*field)[c] + (women.*field)[c];
        for (std::size_t k = 0; k < 2; ++k)
            both.mf_count_freq[c * 2 + k] =
                men.mf_count_freq[c * 2 + k] + women.mf_count_freq[c * 2 + k];
        const auto mean = [&](std::vector<float> SexBlock::*field,
                              std::vector<std::int32_t> SexBlock::*divisor) {
            const double sum = static_cast<double>((men.*field)[c]) * (men.*divisor)[c] +
                               static_cast<double>((women.*field)[c]) * (women.*divisor)[c];
            const std::int32_t d = (both.*divisor)[c];
            (both.*field)[c] = d == 0 ? 0.0f : static_cast<float>(sum / d);
        };
        mean(&SexBlock::worm_mean, &SexBlock::examined);
        mean(&SexBlock::mf_arithmetic_mean, &SexBlock::mf_positive);
        mean(&SexBlock::foi_worms, &SexBlock::examined);
        mean(&SexBlock::foi_larvae, &SexBlock::examined);
        // One positive count value throughout, so the geometric mean of the
        // men holds for both sexes too.
        both.mf_geometric_mean[c] =
            men.mf_positive[c] > 0 ? men.mf_geometric_mean[c] : women.mf_geometric_mean[c];
    }
}

// A record of the small layout in which the men (and so both sexes) have
// `examined` persons in the one class, `mf_positive` of them with a smear
// count of 2 and `with_worms` carrying one worm each; nobody of the women
// is examined.
inline SurveyRecord small_record(std::int32_t time, std::int32_t examined, std::int32_t mf_positive,
                                 std::int32_t with_worms) {
    SurveyRecord r;
    r.resize(1, 2);
    r.time = time;
    r.blood_volume = 1.0f;
    SexBlock& men = r.sex[0];
    men.examined[0] = examined;
    men.mf_positive[0] = mf_positive;
    men.with_worms[0] = with_worms;
    men.mf_count_freq[0] = examined - mf_positive;
    men.mf_count_freq[1] = mf_positive;
    if (examined > 0)
        men.worm_mean[0] = static_cast<float>(static_cast<double>(with_worms) / examined);
    if (mf_positive > 0) {
        men.mf_arithmetic_mean[0] = 2.0f;
        men.mf_geometric_mean[0] = 2.0f;
    }
    complete_small_record(r);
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
