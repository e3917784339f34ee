/*
 * Tests check_crude_file on the crude output files of the golden runs and on damaged copies of
 * them. Files travel as byte vectors: check writes one to a temporary file and returns the
 * verdict, while decode and encode turn bytes into header and records and back, so that a test can
 * change one field and put the file together again. Two further tests work on the raw bytes,
 * cutting the file at each length and flipping single bits. The golden files are only read;
 * changes are made to copies in memory.
 */
#include "format/kof_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "format/kof_format.h"
#include "support/scratch_dir.h"

namespace kes {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

const fs::path kExpected = fs::path(KES_SOURCE_DIR) / "tests/golden/expected";

Bytes file_bytes(const fs::path& path) {
    const std::string text = test::read_file(path);
    return Bytes(text.begin(), text.end());
}

// The rewind puts the reader at byte 0, and C also demands a repositioning call between writing a
// stream and reading it. The temporary file vanishes when it is closed.
CrudeCheckResult check(const Bytes& bytes) {
    std::FILE* f = std::tmpfile();
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    CrudeCheckResult r = check_crude_file(f);
    std::fclose(f);
    return r;
}

struct Decoded {
    CrudeHeader header;
    std::vector<SurveyRecord> records;
};

// Reads until the first status other than ok, so a truncated tail ends the list as quietly as a
// proper end does.
Decoded decode(const Bytes& bytes) {
    Decoded d;
    std::FILE* f = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    EXPECT_EQ(read_header(f, d.header), ReadStatus::ok);
    SurveyRecord r;
    while (read_record(f, d.header, r) == ReadStatus::ok) d.records.push_back(r);
    std::fclose(f);
    return d;
}

// Lays out each record by the class counts of the header, not by the sizes of the record's own
// vectors, so a plant that raises n_age_classes must deal with the records too.
Bytes encode(const Decoded& d) {
    Bytes bytes, part;
    encode_header(d.header, bytes);
    for (const SurveyRecord& r : d.records) {
        encode_record(r, d.header.n_age_classes, d.header.n_mf_classes, part);
        bytes.insert(bytes.end(), part.begin(), part.end());
    }
    return bytes;
}

// Every crude output file that the golden scenario and the examples wrote
// passes, with all its records.
TEST(CrudeCheck, EveryFileOfTheGoldenRunsIsSound) {
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(kExpected)) {
        if (entry.path().extension() != ".kof") continue;
        SCOPED_TRACE(entry.path().filename().string());
        const Bytes bytes = file_bytes(entry.path());
        const CrudeCheckResult r = check(bytes);
        EXPECT_EQ(r.status, CrudeCheck::whole_file) << r.problem;
        EXPECT_EQ(r.problem, "");
        EXPECT_EQ(r.records, static_cast<int>(decode(bytes).records.size()));
        // A file with a header and no records counts as whole, so records are asked for
        // separately.
        EXPECT_GT(r.records, 0);
        ++files;
    }
    EXPECT_GE(files, 5);
}

// One fault planted in the golden file at a time; each is found, named and
// placed.
TEST(CrudeCheck, EachPlantedFaultIsNamed) {
    const Decoded golden = decode(file_bytes(kExpected / "golden.kof"));
    // The plants write to fixed places, such as records[3] and the all-ages cell 4, so a golden
    // file of another shape must stop the test here.
    ASSERT_EQ(golden.header.n_age_classes, 4);
    ASSERT_EQ(golden.records.size(), 4u);
    struct Case {
        const char* what;
        std::function<void(Decoded&)> plant;
        CrudeCheck status;
        // Empty where the exact wording is not compared; the loop below then asks for the status
        // and, for a damaged record, the opening words.
        std::string problem;
    };
    // The return type is spelled out because a lambda would otherwise deduce a plain SexBlock and
    // the fault would land in a copy. Index 1 is what the messages call survey record 2.
    const auto men = [](Decoded& d) -> SexBlock& { return d.records[1].sex[0]; };
    // A plant may leave the header in order and still contradict the data: the mf bound 100000
    // ascends and lies below the end mark, so the fault shows only in a record. Bounds must rise
    // strictly, which is why 1 and 1 are refused. The geometric mean is changed in the men's block
    // but reported under both sexes, where men and women are combined.
    const Case cases[] = {
        {"no mf-count class",
         [](Decoded& d) { d.header.n_mf_classes = 0, d.header.mf_class_bound = {kClassSentinel}; },
         CrudeCheck::damaged_header,
         "is not a crude output file of kesmodel, or its header is damaged: its class counts are "
         "impossible"},
        {"age bounds out of order", [](Decoded& d) { d.header.age_class_bound[2] = 15; },
         CrudeCheck::damaged_header,
         "is not a crude output file of kesmodel, or its header is damaged: age-class bounds 20 "
         "and 15 do not ascend"},
        {"age bound 0", [](Decoded& d) { d.header.age_class_bound[0] = 0; },
         CrudeCheck::damaged_header,
         "is not a crude output file of kesmodel, or its header is damaged: age-class bound 0 is "
         "outside 1 to 2147483646 years"},
        {"age bound at the end mark",
         [](Decoded& d) { d.header.age_class_bound[3] = kClassSentinel; },
         CrudeCheck::damaged_header,
         "is not a crude output file of kesmodel, or its header is damaged: age-class bound "
         "2147483647 is outside 1 to 2147483646 years"},
        {"negative weight", [](Decoded& d) { d.header.std_weight[1] = -100; },
         CrudeCheck::damaged_header,
         "is not a crude output file of kesmodel, or its header is damaged: age-class weight "
         "-100 is outside 0 to 1000000000"},
        {"too many age classes",
         [](Decoded& d) {
             // The arrays grow with the count so that the header can be encoded. Their bounds are
             // all 1, so the expected message also shows that the number of classes is judged
             // before the order of the bounds.
             d.header.n_age_classes = 1001;
             d.header.age_class_bound.assign(1001, 1);
             d.header.std_weight.assign(1001, 1);
             // The golden records have cells for 4 age classes and cannot be encoded with 1001.
             d.records.clear();
         },
         CrudeCheck::damaged_header,
         "is not a crude output file of kesmodel, or its header is damaged: 1001 age classes, "
         "more than the 1000 a run may have"},
        {"negative first mf bound", [](Decoded& d) { d.header.mf_class_bound[0] = -1; },
         CrudeCheck::damaged_header,
         "is not a crude output file of kesmodel, or its header is damaged: the first mf-count "
         "class bound -1 is negative"},
        {"first mf bound above 1",
         [](Decoded& d) { d.header.mf_class_bound[0] = 2, d.header.mf_class_bound[1] = 3; },
         CrudeCheck::damaged_header,
         "is not a crude output file of kesmodel, or its header is damaged: the first mf-count "
         "class bound 2 is above 1"},
        {"mf bounds out of order", [](Decoded& d) { d.header.mf_class_bound[2] = 1; },
         CrudeCheck::damaged_header,
         "is not a crude output file of kesmodel, or its header is damaged: mf-count class bounds "
         "1 and 1 do not ascend"},
        {"no end mark", [](Decoded& d) { d.header.mf_class_bound[4] = 1000; },
         CrudeCheck::damaged_header,
         "is not a crude output file of kesmodel, or its header is damaged: the mf-count class "
         "bounds end with 1000, not the end mark "
         "2147483647"},
        {"more positives than examined", [&](Decoded& d) { men(d).mf_positive[0] = 100; },
         CrudeCheck::damaged_record,
         "is damaged in survey record 2 (time 2003.50): men, age class 1: 100 mf-positive of 12 "
         "examined"},
        {"negative count", [&](Decoded& d) { men(d).hydrocele[1] = -1; },
         CrudeCheck::damaged_record,
         "is damaged in survey record 2 (time 2003.50): men, age class 2: with hydrocele count -1 "
         "is negative"},
        {"disease with mf beyond the disease",
         [&](Decoded& d) { men(d).lymphoedema_and_mf[3] = men(d).lymphoedema[3] + 1; },
         CrudeCheck::damaged_record, ""},
        {"mf classes not holding the examined", [&](Decoded& d) { men(d).mf_count_freq[1] += 1; },
         CrudeCheck::damaged_record,
         "is damaged in survey record 2 (time 2003.50): men, age class 1: its mf-count classes "
         "hold 13 persons, not the 12 examined"},
        {"both sexes not men plus women",
         [](Decoded& d) {
             // Four numbers rise together so that the block for both sexes still agrees with
             // itself: age class 1 and all ages each gain one examined person, and index 16 = 4 *
             // 4 + 0 is the first mf-count class of the all-ages cell. Only the sum of men and
             // women is then wrong.
             d.records[1].sex[2].examined[0] += 1, d.records[1].sex[2].examined[4] += 1,
                 d.records[1].sex[2].mf_count_freq[0] += 1,
                 d.records[1].sex[2].mf_count_freq[16] += 1;
         },
         CrudeCheck::damaged_record, ""},
        {"all ages not the sum of the classes", [&](Decoded& d) { men(d).with_worms[4] -= 1; },
         CrudeCheck::damaged_record, ""},
        {"negative mean", [&](Decoded& d) { men(d).worm_mean[0] = -men(d).worm_mean[0]; },
         CrudeCheck::damaged_record, ""},
        {"a mean where its count is 0",
         [](Decoded& d) {
             // Contradicts the count whatever the golden file holds here: the mean becomes 1 if
             // nobody is mf-positive, and 0 if somebody is.
             d.records[0].sex[1].mf_arithmetic_mean[3] =
                 d.records[0].sex[1].mf_positive[3] == 0 ? 1.0f : 0.0f;
         },
         CrudeCheck::damaged_record, ""},
        {"a mean that does not fit the sums",
         [&](Decoded& d) { men(d).mf_geometric_mean[4] *= 1.01f; }, CrudeCheck::damaged_record,
         "is damaged in survey record 2 (time 2003.50): both sexes, all ages: the geometric "
         "mean mf count does not fit the men's and the women's"},
        {"an mf-count bound that the counts do not reach",
         [](Decoded& d) { d.header.mf_class_bound[3] = 100000; }, CrudeCheck::damaged_record, ""},
        {"NaN force of infection",
         [&](Decoded& d) { men(d).foi_larvae[2] = std::numeric_limits<float>::quiet_NaN(); },
         CrudeCheck::damaged_record, ""},
        {"NaN blood volume",
         [](Decoded& d) { d.records[3].blood_volume = std::numeric_limits<float>::quiet_NaN(); },
         CrudeCheck::damaged_record,
         "is damaged in survey record 4 (time 2009.00): blood volume nan is not a finite volume "
         "above 0"},
        {"blood volume 0", [](Decoded& d) { d.records[0].blood_volume = 0.0f; },
         CrudeCheck::damaged_record,
         "is damaged in survey record 1 (time 2000.50): blood volume 0 is not a finite volume "
         "above 0"},
        {"a time beyond the year 9999", [](Decoded& d) { d.records[3].time = 12 * 10000; },
         CrudeCheck::damaged_record,
         "is damaged in survey record 4 (time 10000.00): survey time 120000 lies outside the "
         "years 0 to 9999"},
        {"another blood volume", [](Decoded& d) { d.records[2].blood_volume *= 2.0f; },
         CrudeCheck::damaged_record,
         "is damaged in survey record 3 (time 2006.50): blood volume 2 differs from the 1 of the "
         "first record"},
        {"times out of order", [](Decoded& d) { d.records[2].time = d.records[1].time; },
         CrudeCheck::damaged_record,
         "is damaged in survey record 3 (time 2003.50): its survey time does not come after the "
         "2003.50 of the record before"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Decoded d = golden;
        c.plant(d);
        const CrudeCheckResult r = check(encode(d));
        EXPECT_EQ(r.status, c.status) << r.problem;
        if (!c.problem.empty()) {
            EXPECT_EQ(r.problem, c.problem);
        }
        // rfind from position 0 can match only at the start, so 0 means that the message begins
        // with these words.
        if (c.status == CrudeCheck::damaged_record && c.problem.empty()) {
            EXPECT_EQ(r.problem.rfind("is damaged in survey record ", 0), 0u) << r.problem;
        }
    }
}

// A file cut anywhere is refused unless the cut falls between two records;
// a file that still carries the mark of an unfinished run is refused
// wherever it ends.
TEST(CrudeCheck, EveryCutAndEveryUnfinishedFileIsRefused) {
    const Bytes whole = file_bytes(kExpected / "golden.kof");
    // With 4 age and 4 mf classes the header takes 60 bytes and a record 968.
    const std::size_t head = header_size(4, 4);
    const std::size_t record = record_size(4, 4);
    ASSERT_EQ((whole.size() - head) % record, 0u);
    for (std::size_t size = 0; size <= whole.size(); ++size) {
        SCOPED_TRACE(size);
        Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
        const CrudeCheckResult r = check(cut);
        if (size < head) {
            EXPECT_EQ(r.status, CrudeCheck::incomplete_header);
        } else if ((size - head) % record != 0) {
            EXPECT_EQ(r.status, CrudeCheck::incomplete_record);
            // Only records complete before the cut count: at 1500 bytes, (1500 - 60) / 968 gives
            // 1.
            EXPECT_EQ(r.records, static_cast<int>((size - head) / record));
        } else {
            EXPECT_EQ(r.status, CrudeCheck::whole_file);
        }
        // The mark replaces the first four bytes, so the file must be at least that long. It
        // outranks the verdicts above: 4 bytes with the mark are an unfinished run, not an
        // incomplete header.
        if (size >= 4) {
            const auto mark = encode_first_field(kUnfinishedMark);
            std::copy(mark.begin(), mark.end(), cut.begin());
            EXPECT_EQ(check(cut).status, CrudeCheck::unfinished_run);
        }
    }
}

// Every single-bit flip of a count, of the class counts and the end mark of
// the header, and of the sign or exponent of a worm or mf mean is refused.
TEST(CrudeCheck, FlippedBitsOfCountsAndMeansAreRefused) {
    const Bytes whole = file_bytes(kExpected / "golden.kof");
    const int n = 4, m = 4;
    const std::size_t head = header_size(n, m);
    const std::size_t record = record_size(n, m);
    const std::size_t cells = n + 1;
    // Tells whether a flip of this bit must be noticed. Age bounds, weights and forces of
    // infection are among the fields left out. In the header, n = m = 4 leaves bytes 0 to 3, 36 to
    // 39 and 56 to 59.
    auto guarded = [&](std::size_t byte, int bit) {
        if (byte < head)  // n, m and the end mark
            return byte < 4 || (byte >= 4 + 8 * n && byte < 8 + 8 * n) || byte >= head - 4;
        // Finds the place in the record, then in the block of one sex, then the table. A block has
        // 16 tables' worth of 5 words, 320 bytes. Byte 500 of a record is byte (500 - 8) % 320 =
        // 172 of its block, and 172 / 20 gives table 8, one of the means.
        const std::size_t at = (byte - head) % record;
        if (at < 8) return false;  // the time and the blood volume
        const std::size_t in_block = (at - 8) % (4 * cells * (12 + m));
        const std::size_t field = in_block / (4 * cells);
        if (field < 7 || field >= 12) return true;  // counts and mf-count frequencies
        // Words are little-endian, so byte 3 of a word holds bits 24 to 31. In a float, bit 31 is
        // the sign and bits 23 to 30 are the exponent.
        const int bit_of_word = static_cast<int>(in_block % 4) * 8 + bit;
        return field < 10 && bit_of_word >= 23;  // sign and exponent of the means
    };
    int flips = 0;
    for (std::size_t byte = 0; byte < whole.size(); ++byte) {
        for (int bit = 0; bit < 8; ++bit) {
            if (!guarded(byte, bit)) continue;
            Bytes flipped = whole;
            flipped[byte] = static_cast<unsigned char>(flipped[byte] ^ (1u << bit));
            const CrudeCheckResult r = check(flipped);
            EXPECT_NE(r.status, CrudeCheck::whole_file) << "byte " << byte << " bit " << bit;
            ++flips;
        }
    }
    // Fails if guarded lets too little through. Four records give 96 header bits and 4 * 3 * 1895
    // record bits, 22836 flips.
    EXPECT_GT(flips, 20000);
}

}  // namespace
}  // namespace kes
