/*
 * Checks the byte layout of crude output files and how they are written and read back.
 * sample_header and sample_record build values that depend on their place, the encoders turn them
 * into bytes, and the tests either look up single offsets or feed the bytes to the readers through
 * a TempFile. The header has to be read first, since its class counts fix the size of a record.
 * Further tests cover short files, impossible counts and the text from dump_kof.
 */
#include "format/kof_format.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace kes {
namespace {

// The two counts differ so that exchanging them shows: header_size(4, 3) would be 56, not 52.
constexpr int kN = 3;
constexpr int kM = 4;

// Puts the word together low byte first, whatever the byte order of the host. The cast comes
// before the shift because an unsigned char is promoted to int, where a byte of 128 or more
// shifted by 24 would not fit.
std::uint32_t word_at(const std::vector<unsigned char>& bytes, std::size_t offset) {
    return static_cast<std::uint32_t>(bytes.at(offset)) |
           (static_cast<std::uint32_t>(bytes.at(offset + 1)) << 8) |
           (static_cast<std::uint32_t>(bytes.at(offset + 2)) << 16) |
           (static_cast<std::uint32_t>(bytes.at(offset + 3)) << 24);
}
std::int32_t int_at(const std::vector<unsigned char>& bytes, std::size_t offset) {
    return static_cast<std::int32_t>(word_at(bytes, offset));
}
float float_at(const std::vector<unsigned char>& bytes, std::size_t offset) {
    return std::bit_cast<float>(word_at(bytes, offset));
}

CrudeHeader sample_header() {
    CrudeHeader h;
    h.n_age_classes = kN;
    h.age_class_bound = {5, 15, 100};
    // The negative weight shows that signs survive. The reader and the encoder do not judge it,
    // whereas check_crude_file refuses weights below 0.
    h.std_weight = {30, -2, 50};
    h.n_mf_classes = kM;
    h.mf_class_bound = {0, 1, 2, 10, kClassSentinel};
    return h;
}

// Every field gets its own value: sex s, table t (1..13), cell j, class k.
SurveyRecord sample_record() {
    SurveyRecord r;
    r.resize(kN, kM);
    r.time = 24005;
    r.blood_volume = 0.05f;
    for (int s = 0; s < 3; ++s) {
        SexBlock& b = r.sex[static_cast<std::size_t>(s)];
        // The order matters: the position of a table here, or 7 plus its position among the means,
        // is the number by which the layout test looks for it in the file.
        std::vector<std::int32_t>* counts[] = {
            &b.examined,         &b.with_worms,  &b.mf_positive, &b.lymphoedema_and_mf,
            &b.hydrocele_and_mf, &b.lymphoedema, &b.hydrocele};
        std::vector<float>* means[] = {&b.worm_mean, &b.mf_arithmetic_mean, &b.mf_geometric_mean,
                                       &b.foi_worms, &b.foi_larvae};
        for (int j = 0; j <= kN; ++j) {
            const auto c = static_cast<std::size_t>(j);
            // Sex 1, table 2, cell 3 holds -(1000 + 20 + 3) = -1023. Counts are 0 or negative,
            // means end in .25 and frequencies are 0 or positive, so a misplaced value hints at
            // where it came from.
            for (int t = 0; t < 7; ++t) (*counts[t])[c] = -(1000 * s + 10 * t + j);
            // Table numbers go on at 7: the first mean of sex 2, cell 1 is 0.25 + 2000 + 70 + 1 =
            // 2071.25. A float holds such quarters exactly, so tests can compare for equality.
            for (int t = 0; t < 5; ++t)
                (*means[t])[c] = static_cast<float>(0.25 + 1000.0 * s + 10.0 * (t + 7) + j);
            for (int k = 0; k < kM; ++k)
                b.mf_count_freq[c * kM + static_cast<std::size_t>(k)] = 1000 * s + 10 * j + k;
        }
    }
    return r;
}

// Owns the stream and closes it in the destructor, also when a test leaves early through an
// ASSERT. It must not be copied, or the stream would be closed twice.
struct TempFile {
    std::FILE* f = std::tmpfile();
    explicit TempFile(const std::vector<unsigned char>& bytes) {
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::rewind(f);
    }
    ~TempFile() { std::fclose(f); }
};

TEST(KofFormat, SizesOfHeaderAndRecord) {
    // 4 + 8 * 3 + 4 + 4 * 5: the age-class count, a bound and a weight for each age class, the
    // mf-class count, and one more bound than there are mf classes.
    EXPECT_EQ(header_size(kN, kM), 52u);
    // 8 bytes of time and blood volume, then 3 sexes * 4 cells * (12 + 4) words * 4 bytes = 768.
    // Without age classes each sex keeps one cell.
    EXPECT_EQ(record_size(kN, kM), 776u);
    EXPECT_EQ(header_size(0, 1), 16u);
    EXPECT_EQ(record_size(0, 1), 8u + 12u * 13u);
}

TEST(KofFormat, HeaderBytesSitAtTheirOffsetsLittleEndian) {
    std::vector<unsigned char> bytes;
    encode_header(sample_header(), bytes);
    ASSERT_EQ(bytes.size(), 52u);
    // Little-endian: the low byte first.
    EXPECT_EQ(bytes[0], 3);
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(int_at(bytes, 0), 3);
    EXPECT_EQ(int_at(bytes, 4), 5);
    EXPECT_EQ(int_at(bytes, 8), 15);
    EXPECT_EQ(int_at(bytes, 12), 100);
    EXPECT_EQ(int_at(bytes, 16), 30);
    EXPECT_EQ(int_at(bytes, 20), -2);
    EXPECT_EQ(int_at(bytes, 24), 50);
    EXPECT_EQ(int_at(bytes, 28), 4);
    const std::int32_t mf[] = {0, 1, 2, 10, kClassSentinel};
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(int_at(bytes, 32 + 4 * static_cast<std::size_t>(k)), mf[k]);
    // The end mark 2147483647 is 0x7FFFFFFF, so FF comes first and 7F last.
    EXPECT_EQ(bytes[48], 0xFF);
    EXPECT_EQ(bytes[51], 0x7F);
}

TEST(KofFormat, RecordBytesSitAtTheirOffsets) {
    std::vector<unsigned char> bytes;
    encode_record(sample_record(), kN, kM, bytes);
    ASSERT_EQ(bytes.size(), 776u);
    EXPECT_EQ(int_at(bytes, 0), 24005);
    EXPECT_EQ(word_at(bytes, 4), std::bit_cast<std::uint32_t>(0.05f));
    const std::size_t cells = kN + 1;
    const std::size_t block = 4 * cells * (12 + kM);
    ASSERT_EQ(block, 256u);
    for (int s = 0; s < 3; ++s) {
        const std::size_t base = 8 + static_cast<std::size_t>(s) * block;
        for (int t = 0; t < 12; ++t)
            for (int j = 0; j <= kN; ++j) {
                SCOPED_TRACE(testing::Message() << "sex " << s << " array " << t << " cell " << j);
                // Tables lie one after another with their cells side by side. Sex 1, table 7, cell
                // 2 is at 264 + 4 * (7 * 4 + 2) = 384 and holds 1072.25.
                const std::size_t at =
                    base + 4 * (static_cast<std::size_t>(t) * cells + static_cast<std::size_t>(j));
                if (t < 7)
                    EXPECT_EQ(int_at(bytes, at), -(1000 * s + 10 * t + j));
                else
                    EXPECT_EQ(float_at(bytes, at),
                              static_cast<float>(0.25 + 1000.0 * s + 10.0 * t + j));
            }
        for (int j = 0; j <= kN; ++j)
            for (int k = 0; k < kM; ++k) {
                // Frequencies follow the twelve tables, with the class running fastest: sex 0,
                // cell 1, class 2 is at 8 + 4 * (48 + 4 + 2) = 224 and holds 12.
                const std::size_t at = base + 4 * (12 * cells + static_cast<std::size_t>(j) * kM +
                                                   static_cast<std::size_t>(k));
                EXPECT_EQ(int_at(bytes, at), 1000 * s + 10 * j + k) << "freq " << s << j << k;
            }
    }
}

TEST(KofFormat, HeaderAndRecordReadBackAsWritten) {
    const CrudeHeader h = sample_header();
    const SurveyRecord r = sample_record();
    std::vector<unsigned char> file, part;
    encode_header(h, file);
    encode_record(r, kN, kM, part);
    file.insert(file.end(), part.begin(), part.end());
    TempFile tmp(file);

    CrudeHeader h2;
    ASSERT_EQ(read_header(tmp.f, h2), ReadStatus::ok);
    EXPECT_EQ(h2.n_age_classes, h.n_age_classes);
    EXPECT_EQ(h2.age_class_bound, h.age_class_bound);
    EXPECT_EQ(h2.std_weight, h.std_weight);
    EXPECT_EQ(h2.n_mf_classes, h.n_mf_classes);
    EXPECT_EQ(h2.mf_class_bound, h.mf_class_bound);

    SurveyRecord r2;
    ASSERT_EQ(read_record(tmp.f, h2, r2), ReadStatus::ok);
    EXPECT_EQ(r2.time, r.time);
    EXPECT_EQ(r2.blood_volume, r.blood_volume);
    for (std::size_t s = 0; s < 3; ++s) {
        const SexBlock& a = r.sex[s];
        const SexBlock& b = r2.sex[s];
        EXPECT_EQ(b.examined, a.examined);
        EXPECT_EQ(b.with_worms, a.with_worms);
        EXPECT_EQ(b.mf_positive, a.mf_positive);
        EXPECT_EQ(b.lymphoedema_and_mf, a.lymphoedema_and_mf);
        EXPECT_EQ(b.hydrocele_and_mf, a.hydrocele_and_mf);
        EXPECT_EQ(b.lymphoedema, a.lymphoedema);
        EXPECT_EQ(b.hydrocele, a.hydrocele);
        EXPECT_EQ(b.worm_mean, a.worm_mean);
        EXPECT_EQ(b.mf_arithmetic_mean, a.mf_arithmetic_mean);
        EXPECT_EQ(b.mf_geometric_mean, a.mf_geometric_mean);
        EXPECT_EQ(b.foi_worms, a.foi_worms);
        EXPECT_EQ(b.foi_larvae, a.foi_larvae);
        EXPECT_EQ(b.mf_count_freq, a.mf_count_freq);
    }
    // Nothing is left after the record, and the reader must call that an end, not a truncated
    // record.
    EXPECT_EQ(read_record(tmp.f, h2, r2), ReadStatus::end);
}

TEST(KofFormat, NoAgeClassesLeavesTheAllAgesCellAlone) {
    CrudeHeader h;
    h.n_mf_classes = 1;
    h.mf_class_bound = {0, kClassSentinel};
    SurveyRecord r;
    r.resize(0, 1);
    // With no age classes, cell 0 is itself the all-ages cell.
    r.sex[2].examined[0] = 7;
    std::vector<unsigned char> file, part;
    encode_header(h, file);
    encode_record(r, 0, 1, part);
    ASSERT_EQ(file.size(), 16u);
    ASSERT_EQ(part.size(), record_size(0, 1));
    file.insert(file.end(), part.begin(), part.end());
    TempFile tmp(file);
    CrudeHeader h2;
    SurveyRecord r2;
    ASSERT_EQ(read_header(tmp.f, h2), ReadStatus::ok);
    ASSERT_EQ(read_record(tmp.f, h2, r2), ReadStatus::ok);
    EXPECT_EQ(r2.sex[2].examined, std::vector<std::int32_t>{7});
    EXPECT_EQ(r2.sex[2].mf_count_freq.size(), 1u);
}

// A file cut anywhere: inside the header it is damaged; exactly after the
// header or a record it ends; inside a record it is truncated.
TEST(KofFormat, CutFilesAreToldApart) {
    std::vector<unsigned char> whole, part;
    encode_header(sample_header(), whole);
    encode_record(sample_record(), kN, kM, part);
    whole.insert(whole.end(), part.begin(), part.end());
    const std::size_t cuts[] = {0, 1, 3, 4, 20, 31, 32, 51, 52, 53, 59, 60, 400, 775, 776};
    for (std::size_t cut : cuts) {
        SCOPED_TRACE(testing::Message() << "file of " << cut << " bytes");
        TempFile tmp(std::vector<unsigned char>(whole.begin(), whole.begin() + cut));
        CrudeHeader h;
        const ReadStatus head = read_header(tmp.f, h);
        // Even an empty file is truncated here and not at its end, because a header must be
        // present.
        if (cut < 52) {
            EXPECT_EQ(head, ReadStatus::truncated);
            continue;
        }
        ASSERT_EQ(head, ReadStatus::ok);
        SurveyRecord r;
        const ReadStatus rec = read_record(tmp.f, h, r);
        if (cut == 52)
            EXPECT_EQ(rec, ReadStatus::end);
        else if (cut < 52 + 776)
            EXPECT_EQ(rec, ReadStatus::truncated);
        else
            EXPECT_EQ(rec, ReadStatus::ok);
    }
}

TEST(KofFormat, ImpossibleCountsAreInvalid) {
    struct Case {
        std::int32_t n, m;
        ReadStatus status;
    };
    const Case cases[] = {
        {-2, 4, ReadStatus::invalid},
        {3, -1, ReadStatus::invalid},
        {kMaxClasses + 1, 4, ReadStatus::invalid},
        {0, kMaxClasses + 1, ReadStatus::invalid},
        {kUnfinishedMark, 4, ReadStatus::unfinished},  // left by a run that did not finish
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << " m " << c.m);
        std::vector<unsigned char> bytes(4 + 8 * 3 + 4 + 4 * 5, 0);
        auto put = [&](std::size_t at, std::int32_t v) {
            // Shifting the unsigned form also gives the bytes of negative numbers: -2 becomes FE
            // FF FF FF.
            for (int i = 0; i < 4; ++i)
                bytes[at + static_cast<std::size_t>(i)] =
                    static_cast<unsigned char>(static_cast<std::uint32_t>(v) >> (8 * i));
        };
        put(0, c.n);
        // The mf-class count lies behind the age-class arrays, at 28 for n = 3 and at 4 for n = 0.
        // Where n itself is impossible there is no such place, so m is not written.
        if (c.n >= 0 && c.n <= 3) put(4 + 8 * static_cast<std::size_t>(c.n), c.m);
        TempFile tmp(bytes);
        CrudeHeader h;
        EXPECT_EQ(read_header(tmp.f, h), c.status);
    }
}

// A damaged header that claims the largest counts must not make the reader
// reserve the huge record it describes before finding the file too short.
TEST(KofFormat, HugeClaimedCountsOnAShortFileAreTruncatedNotACrash) {
    CrudeHeader h;
    h.n_age_classes = kMaxClasses;
    // Equal bounds will do here: read_header accepts them, and their order is a matter for
    // check_crude_file.
    h.age_class_bound.assign(static_cast<std::size_t>(kMaxClasses), 1);
    h.std_weight.assign(static_cast<std::size_t>(kMaxClasses), 100);
    h.n_mf_classes = kMaxClasses;
    h.mf_class_bound.assign(static_cast<std::size_t>(kMaxClasses) + 1, 0);
    std::vector<unsigned char> bytes;
    encode_header(h, bytes);
    // The extra bytes go beyond the time and blood volume, so a record has begun and the answer
    // must be truncated, not end.
    bytes.resize(bytes.size() + 100, 0);
    TempFile tmp(bytes);
    CrudeHeader h2;
    ASSERT_EQ(read_header(tmp.f, h2), ReadStatus::ok);
    SurveyRecord r;
    EXPECT_EQ(read_record(tmp.f, h2, r), ReadStatus::truncated);
}

TEST(KofFormat, DumpShowsRecordsAndAnIncompleteEnd) {
    std::vector<unsigned char> whole, part;
    encode_header(sample_header(), whole);
    encode_record(sample_record(), kN, kM, part);
    whole.insert(whole.end(), part.begin(), part.end());
    // Ten bytes hold the time, the blood volume and half of a count.
    whole.insert(whole.end(), part.begin(), part.begin() + 10);
    const std::string text = dump_kof(whole);
    EXPECT_NE(text.find("record time 24005"), std::string::npos);
    EXPECT_NE(text.find("incomplete record at the end"), std::string::npos);
    EXPECT_EQ(dump_kof({1, 0}), "damaged header\n");
}

}  // namespace
}  // namespace kes
