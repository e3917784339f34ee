#pragma once
// Layout of the crude output file (.kof), the one link between the simulator
// and the report program. Little-endian, 4-byte fields, no padding:
//
//   header  n_age_classes, age_class_bound[n], std_weight[n],
//           n_mf_classes, mf_class_bound[m + 1]          12 + 8n + 4m bytes
//   record  time, blood_volume, then three SexBlocks (men, women, total)
//                                                         8 + 12(n+1)(12+m) bytes
//   block   examined, with_worms, mf_positive, lymphoedema_and_mf,
//           hydrocele_and_mf, lymphoedema, hydrocele      int32[n+1] each
//           worm mean, arithmetic mf mean, geometric mf mean,
//           foi_worms mean, foi_larvae mean               float32[n+1] each
//           mf_count_freq                                 (n+1) rows of m int32
//
// Everything is written and read field by field; nothing depends on how the
// compiler lays out a struct.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kes {

constexpr std::int32_t kClassSentinel = 2147483647;

// The first field of a crude output file that its run is still writing, or
// was writing when it was stopped: the run writes the number of age classes
// there only when its last record is written, just before the file takes its
// name. So a file left behind by an unfinished run is never read as a result.
constexpr std::int32_t kUnfinishedMark = -1;

struct CrudeHeader {
    std::int32_t n_age_classes = 0;
    std::vector<std::int32_t> age_class_bound;  // n entries, without the sentinel
    std::vector<std::int32_t> std_weight;       // n entries
    std::int32_t n_mf_classes = 0;
    std::vector<std::int32_t> mf_class_bound;  // m + 1 entries, sentinel last
};

struct SexBlock {
    std::vector<std::int32_t> examined, with_worms, mf_positive, lymphoedema_and_mf,
        hydrocele_and_mf, lymphoedema, hydrocele;  // n + 1 cells each
    std::vector<float> worm_mean, mf_arithmetic_mean, mf_geometric_mean, foi_worms,
        foi_larvae;                           // n + 1 cells each
    std::vector<std::int32_t> mf_count_freq;  // (n + 1) * m, row of cell 0 first

    void resize(int n, int m);
};

struct SurveyRecord {
    std::int32_t time = 0;
    float blood_volume = 0.0f;
    std::array<SexBlock, 3> sex;  // men, women, total

    void resize(int n, int m);
};

std::size_t header_size(int n, int m);
std::size_t record_size(int n, int m);

// Replace the content of `out` with the encoded bytes.
void encode_header(const CrudeHeader& header, std::vector<unsigned char>& out);
void encode_record(const SurveyRecord& record, int n, int m, std::vector<unsigned char>& out);
// The first four bytes of an encoded header: its number of age classes, or
// kUnfinishedMark.
std::array<unsigned char, 4> encode_first_field(std::int32_t value);

enum class ReadStatus {
    ok,          // a whole header or record was read
    end,         // the file ends exactly before it (no byte of it present)
    truncated,   // the file ends inside it
    invalid,     // header counts that no crude output file can hold
    unfinished,  // the header starts with kUnfinishedMark
};

// Largest class counts a header may claim; anything above is a damaged file.
constexpr std::int32_t kMaxClasses = 1 << 20;

ReadStatus read_header(std::FILE* file, CrudeHeader& header);
// `record` is resized to the header's dimensions.
ReadStatus read_record(std::FILE* file, const CrudeHeader& header, SurveyRecord& record);

// A readable text form of a whole crude output file, for comparing two files.
std::string dump_kof(const std::vector<unsigned char>& bytes);

}  // namespace kes
