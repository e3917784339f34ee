/*
 * Checks the report writer by building survey headers and records in memory, encoding them to the
 * crude file's byte form, and comparing the text that write_tables produces. The path for whole
 * tables is make_header, empty_record, kof_bytes and then tables_of; other tests call make_layout,
 * derive_values, report_names or parse_choice directly. The sample data follow one shape: sex
 * blocks 0, 1 and 2 are men, women and total, and a per-age vector holds one entry per age class
 * followed by a total. Times are counted in months, year * 12 plus a month that starts at 0 for
 * January. Expected strings are compared exactly, so a change of a column, a blank or a decimal in
 * the tables shows up here.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "format/kof_format.h"
#include "report/detailed_tables.h"
#include "report/report_driver.h"
#include "report/report_input.h"
#include "report/summary_table.h"

namespace kes {
namespace {

using Ints = std::vector<std::int32_t>;
using Floats = std::vector<float>;

// Three lines of column titles and an empty line, 13 columns wide like the data rows. Titles that
// span two columns leave the second one empty. The spelling is part of the compared text, so it
// must change together with the writer.
const char* const kSummaryHeader =
    "time,nr.,Mf-prevalence,,Mean Mf-density,,Prev. hydrocele,,Prev. lymphoedema,,Prev. "
    "worms,,Aritm. mean\n"
    "(years),examined,crude,standar-,(Mf-positives),,(males),,crude,stand.,crude,stand.,no. of "
    "adult worms\n"
    ",,,dized,arithm.,geom.,crude,stand.\n"
    "\n";

// An age bound is the first age beyond its class, so {5, 15} means 0-4 and 5-14, whereas an mf
// bound is the lowest count of its class. The sizes are read before the vectors are moved from.
// The sentinel is added after n_mf_classes is set, so mf_class_bound is one longer than the number
// of classes.
CrudeHeader make_header(Ints bounds, Ints weights, Ints mf_bounds) {
    CrudeHeader h;
    h.n_age_classes = static_cast<std::int32_t>(bounds.size());
    h.age_class_bound = std::move(bounds);
    h.std_weight = std::move(weights);
    h.n_mf_classes = static_cast<std::int32_t>(mf_bounds.size());
    h.mf_class_bound = std::move(mf_bounds);
    h.mf_class_bound.push_back(kClassSentinel);
    return h;
}

// The record is sized from the header, so it must be encoded with that same header or one with
// equal class counts. WholeBlockOfOneSurvey keeps this blood volume and expects the bloodsmear
// title to read 1.0 cmm.
SurveyRecord empty_record(const CrudeHeader& h, std::int32_t time) {
    SurveyRecord r;
    r.resize(h.n_age_classes, h.n_mf_classes);
    r.time = time;
    r.blood_volume = 0.05f;
    return r;
}

std::vector<unsigned char> kof_bytes(const CrudeHeader& h,
                                     const std::vector<SurveyRecord>& records) {
    std::vector<unsigned char> bytes, part;
    encode_header(h, bytes);
    for (const SurveyRecord& r : records) {
        // The whole of part is appended on each pass, so this relies on encode_record replacing
        // its contents; otherwise the second record would be preceded by a repeat of the first.
        encode_record(r, h.n_age_classes, h.n_mf_classes, part);
        bytes.insert(bytes.end(), part.begin(), part.end());
    }
    return bytes;
}

// Runs the table writer on the bytes of a crude output file; returns the table.
std::string tables_of(const std::vector<unsigned char>& bytes, int choice,
                      ReportEnd* end = nullptr) {
    std::FILE* crude = std::tmpfile();
    std::FILE* table = std::tmpfile();
    // data() of an empty vector may be null, which must not be passed to fwrite, so an empty input
    // simply leaves the file empty.
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), crude);
    // Moves back to the first byte for reading; a stream open for update also needs a
    // repositioning call between writing and reading. The same holds for the table below.
    std::rewind(crude);
    const ReportEnd e = write_tables(crude, table, choice);
    if (end != nullptr) *end = e;
    std::string text;
    std::rewind(table);
    // c stays an int so that EOF differs from every byte value; the cast comes only after that
    // test.
    for (int c; (c = std::fgetc(table)) != EOF;) text.push_back(static_cast<char>(c));
    std::fclose(crude);
    std::fclose(table);
    return text;
}

// Two age classes (0-4, 5-14) of unequal size, so that crude and standardised
// prevalences differ.
struct SummaryFixture : testing::Test {
    CrudeHeader header = make_header({5, 15}, {100, 100}, {0, 1, 3});
    SurveyRecord record = empty_record(header, 2000 * 12 + 5);

    // Gives mf prevalences of 2/8 = 25% and 2/4 = 50%: 37.5 when averaged with equal weights, but
    // 4/12 = 33.333 crude. Hydrocele is taken from the men alone: 0/4 and 1/2 give 25 standardised
    // against 1/6 = 16.667 crude. The means carry 9.0 in the class entries and another value in
    // the total entry, so a row that read a class instead of the total would be noticed.
    void SetUp() override {
        SexBlock& men = record.sex[0];
        SexBlock& total = record.sex[2];
        men.examined = {4, 2, 6};
        men.hydrocele = {0, 1, 1};
        total.examined = {8, 4, 12};
        total.mf_positive = {2, 2, 4};
        total.lymphoedema = {1, 0, 1};
        total.with_worms = {4, 3, 7};
        total.mf_arithmetic_mean = {9.0f, 9.0f, 3.5f};
        total.mf_geometric_mean = {9.0f, 9.0f, 1.25f};
        total.worm_mean = {9.0f, 9.0f, 2.75f};
    }
};

TEST_F(SummaryFixture, HeaderAndRowOfOneSurvey) {
    EXPECT_EQ(tables_of(kof_bytes(header, {record}), 0),
              std::string(kSummaryHeader) +
                  "2000.42,12,33.333,37.500,3.5000,1.2500,16.667,25.000,8.333,6.250,58.333,"
                  "62.500,2.7500\n");
}

// Each class prevalence counts by its share of the weight sum. With {300, 100} the mf value is
// (300 * 25 + 100 * 50) / 400 = 31.25 and the hydrocele value (300 * 0 + 100 * 50) / 400 = 12.5.
// The expected values are exact in binary, which is why plain equality is used on floats.
TEST_F(SummaryFixture, StandardisedPrevalenceFollowsTheWeights) {
    struct Case {
        Ints weights;
        float mf, hydrocele;
    };
    const Case cases[] = {
        {{100, 100}, 37.5f, 25.0f},  // the plain average of 25% and 50%, 0% and 50%
        {{100, 0}, 25.0f, 0.0f},     // a class of weight 0 counts for nothing
        {{0, 100}, 50.0f, 50.0f},   {{300, 100}, 31.25f, 12.5f},
        {{0, 0}, 0.0f, 0.0f},  // no weight at all: 0, not a division by zero
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "weights " << c.weights[0] << ", " << c.weights[1]);
        // Only the weights change, not the number of classes, so the record still fits the header.
        // The layout must be made again afterwards because it is derived from the header.
        header.std_weight = c.weights;
        ReportLayout layout;
        make_layout(header, layout);
        SurveyValues values;
        derive_values(layout, record, values);
        EXPECT_EQ(values.std_mf_prevalence, c.mf);
        EXPECT_EQ(values.std_hydrocele_prevalence, c.hydrocele);
    }
}

TEST_F(SummaryFixture, EveryRecordIsOneRowAndChoiceZeroOnly) {
    SurveyRecord second = record;
    // Month 0 of 2001, which the summary prints as 2001.00 and the detailed title as January 2001.
    // The first record, 24005 / 12, prints as 2000.42 and as June.
    second.time = 2001 * 12;
    const auto bytes = kof_bytes(header, {record, second});
    const std::string summary = tables_of(bytes, 0);
    EXPECT_NE(summary.find("\n2001.00,12,"), std::string::npos);
    EXPECT_EQ(summary.find("Survey"), std::string::npos);
    const std::string detailed = tables_of(bytes, 1);
    EXPECT_EQ(detailed.find("time,nr."), std::string::npos);
    EXPECT_NE(detailed.find("Survey June 2000\n"), std::string::npos);
    EXPECT_NE(detailed.find("Survey January 2001\n"), std::string::npos);
    // Values other than 0 select the detailed tables, including negative ones, and must give the
    // very same text as 1.
    for (int choice : {2, -1, 1000}) {
        SCOPED_TRACE(choice);
        EXPECT_EQ(tables_of(bytes, choice), detailed);
    }
}

// With nobody examined each percentage has a zero denominator, and the tables must print 0 rather
// than nan or inf. The population table shows percentages with one decimal and the prevalence
// tables with three, so the searches below hit different tables.
TEST(ReportTables, NobodyExaminedGivesZerosEverywhere) {
    const CrudeHeader header = make_header({5, 15}, {100, 100}, {0, 1});
    const auto bytes = kof_bytes(header, {empty_record(header, 24005)});
    EXPECT_EQ(tables_of(bytes, 0),
              std::string(kSummaryHeader) +
                  "2000.42,0,0.000,0.000,0.0000,0.0000,0.000,0.000,0.000,0.000,0.000,0.000,"
                  "0.0000\n");
    const std::string detailed = tables_of(bytes, 1);
    EXPECT_NE(detailed.find("Age-class,men,%,women,%,total,%\n  0 -  4,0,0.0,0,0.0,0,0.0\n"),
              std::string::npos);
    EXPECT_NE(detailed.find("\nTotal,0,0.0,0,0.0,0,0.0\n"), std::string::npos);
    EXPECT_NE(
        detailed.find("\nTotal,0,0.000,0,0.000,0,0.000\nStandardized prevalence,,,,,,0.000\n"),
        std::string::npos);
}

TEST(ReportTables, HeaderAloneGivesTheSummaryHeaderOrNothing) {
    const auto bytes = kof_bytes(make_header({5, 15}, {100, 100}, {0, 1}), {});
    // Starts with a value the test does not expect, so the check fails if the result is not passed
    // back.
    ReportEnd end = ReportEnd::incomplete_record;
    EXPECT_EQ(tables_of(bytes, 0, &end), kSummaryHeader);
    EXPECT_EQ(end, ReportEnd::whole_file);
    EXPECT_EQ(tables_of(bytes, 1, &end), "");
    EXPECT_EQ(end, ReportEnd::whole_file);
}

TEST(ReportTables, AnIncompleteLastRecordEndsAfterTheCompleteOnes) {
    const CrudeHeader header = make_header({5}, {100}, {0, 1});
    const SurveyRecord r = empty_record(header, 24005);
    const auto one = kof_bytes(header, {r});
    auto cut = kof_bytes(header, {r, r});
    // Keeps the header, the first record and 9 bytes of the second. An encoded record must stay
    // longer than 9 bytes for this to be a cut; with a shorter one, resize would pad the data with
    // zeros instead.
    cut.resize(one.size() + 9);
    for (int choice : {0, 1}) {
        SCOPED_TRACE(choice);
        ReportEnd end = ReportEnd::whole_file;
        const std::string text = tables_of(cut, choice, &end);
        EXPECT_EQ(end, ReportEnd::incomplete_record);
        EXPECT_EQ(text, tables_of(one, choice));
    }
}

// Even the summary's column titles must be absent here, unlike the case of a sound header without
// records. Titles may therefore be written only once the header has been decoded in full.
TEST(ReportTables, ADamagedHeaderWritesNothing) {
    struct Case {
        std::vector<unsigned char> bytes;
        ReportEnd end;
    };
    auto whole = kof_bytes(make_header({5}, {100}, {0, 1}), {});
    const Case cases[] = {
        {{}, ReportEnd::incomplete_header},
        {std::vector<unsigned char>(whole.begin(), whole.end() - 1), ReportEnd::incomplete_header},
        {{0xFE, 0xFF, 0xFF, 0xFF}, ReportEnd::damaged_header},
        {{0xFF, 0xFF, 0xFF, 0xFF}, ReportEnd::unfinished_run},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bytes.size() << " bytes");
        for (int choice : {0, 1}) {
            ReportEnd end = ReportEnd::whole_file;
            EXPECT_EQ(tables_of(c.bytes, choice, &end), "");
            EXPECT_EQ(end, c.end);
        }
    }
}

// A label runs from the previous bound, or 0 for the first class, to its own bound minus 1: {5,
// 15, 100} ends in 15 - 99. Both ages are padded to three places, so 999 leaves no blank after the
// dash. Without any age class only "Total" remains and the weight sum is 0.
TEST(ReportInput, AgeLabels) {
    struct Case {
        Ints bounds;
        std::vector<std::string> labels;
    };
    const Case cases[] = {
        {{5, 15, 100}, {"  0 -  4", "  5 - 14", " 15 - 99", "Total"}},
        {{1, 1000}, {"  0 -  0", "  1 -999", "Total"}},
        {{}, {"Total"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.labels.size());
        ReportLayout layout;
        make_layout(make_header(c.bounds, Ints(c.bounds.size(), 100), {0}), layout);
        EXPECT_EQ(layout.age_label, c.labels);
        EXPECT_EQ(layout.weight_sum, 100 * static_cast<std::int64_t>(c.bounds.size()));
    }
}

// ".kof" is added only when the last path component has no dot, so "run." and "run.dat" are opened
// as given. The base name ends at the first dot of that component, which turns "run.b.kof" into
// "run"; dots in directories such as "../v1.2/" do not count. The table file is the base name plus
// ".prn".
TEST(ReportInput, FileNames) {
    struct Case {
        const char* name;
        const char* crude;
        const char* base;
        const char* table;
    };
    const Case cases[] = {
        {"run", "run.kof", "run", "run.prn"},
        {"run.b.kof", "run.b.kof", "run", "run.prn"},
        {"run.dat", "run.dat", "run", "run.prn"},
        {"run.", "run.", "run", "run.prn"},
        {".kof", ".kof", "", ".prn"},
        {"runs/a", "runs/a.kof", "runs/a", "runs/a.prn"},
        {"./runs/a", "./runs/a.kof", "./runs/a", "./runs/a.prn"},
        {"../v1.2/a.kof", "../v1.2/a.kof", "../v1.2/a", "../v1.2/a.prn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReportNames names = report_names(c.name);
        EXPECT_EQ(names.crude_file, c.crude);
        EXPECT_EQ(names.base_name, c.base);
        EXPECT_EQ(names.table_file, c.table);
    }
}

// White space around one decimal integer is accepted, including a line end, but anything else left
// over makes the parse fail. Numbers beyond the range of int are accepted and clamped to its
// nearest limit.
TEST(ReportInput, TableChoice) {
    struct Case {
        const char* text;
        bool ok;
        int choice;
    };
    const Case cases[] = {
        {"0", true, 0},
        {"1", true, 1},
        {" 2 ", true, 2},
        {"-3", true, -3},
        {"+0", true, 0},
        {"1\r\n", true, 1},
        {"99999999999", true, 2147483647},
        {"-99999999999", true, -2147483647 - 1},
        {"", false, 0},
        {"  ", false, 0},
        {"x", false, 0},
        {"1x", false, 0},
        {"1.5", false, 0},
        {"-", false, 0},
        {"0x1", false, 0},
        {"1 2", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << '"');
        // No case expects 12345, so a parse that reports success without storing a number fails.
        // After a failed parse the value is not checked.
        int choice = 12345;
        EXPECT_EQ(parse_choice(c.text, choice), c.ok);
        if (c.ok) {
            EXPECT_EQ(choice, c.choice);
        }
    }
}

// Returns the line of class labels from the frequency table. The title searched for ends in a
// newline, so the text after it is the next line, up to but not including its own newline.
std::string class_line(const Ints& mf_bounds) {
    const CrudeHeader header = make_header({5}, {100}, mf_bounds);
    const std::string text = tables_of(kof_bytes(header, {empty_record(header, 24000)}), 1);
    const std::string title = "number of Mf per bloodsmear\n";
    const std::size_t from = text.find(title) + title.size();
    return text.substr(from, text.find('\n', from) - from);
}

// A class reaches up to the next bound minus 1: 2 followed by 5 gives "2-4". A class of a single
// count shows nothing after the dash, as in "1-", and the last class is open and ends in "+".
TEST(DetailedTables, MfCountClassLabels) {
    struct Case {
        Ints bounds;
        const char* line;
    };
    const Case cases[] = {
        {{0, 1, 2, 5, 10}, ",, 0-, 1-, 2-4, 5-9, 10+"},
        {{0}, ",, 0+"},
        {{0, 3}, ",, 0-2, 3+"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(class_line(c.bounds), c.line);
    }
}

TEST(DetailedTables, MonthOfTheTitle) {
    struct Case {
        std::int32_t time;
        const char* title;
    };
    // The months 0, 11 and 8 cover both ends of the year: 1999 * 12 + 11 = 23999 must still be
    // December 1999, as one month more would be January 2000.
    const Case cases[] = {{1999 * 12, "Survey January 1999\n\nPopulation examined\n"},
                          {1999 * 12 + 11, "Survey December 1999\n\nPopulation examined\n"},
                          {2000 * 12 + 8, "Survey September 2000\n\nPopulation examined\n"}};
    const CrudeHeader header = make_header({5}, {100}, {0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const std::string text = tables_of(kof_bytes(header, {empty_record(header, c.time)}), 1);
        // Searching backwards from position 0 can match only at the very start, so this tests that
        // the text begins with the title.
        EXPECT_EQ(text.rfind(c.title, 0), 0u);
    }
}

// One whole block, byte for byte: titles, headers, row formats, the empty line
// above "Total" (none in the frequency table), two empty lines after each
// table (one after the frequency table) and the closing dashes.
TEST(DetailedTables, WholeBlockOfOneSurvey) {
    const CrudeHeader header = make_header({10}, {100}, {0, 1});
    SurveyRecord r = empty_record(header, 1999 * 12);
    SexBlock& men = r.sex[0];
    SexBlock& women = r.sex[1];
    SexBlock& total = r.sex[2];
    // One age class plus the total makes two entries, equal because the single class is the whole
    // population. The element type follows the argument, so counts give integer vectors and values
    // with an f suffix give float vectors.
    auto both = [](auto value) { return std::vector<decltype(value)>{value, value}; };
    men.examined = both(4);
    women.examined = both(1);
    total.examined = both(5);
    men.mf_positive = both(2);
    women.mf_positive = both(1);
    total.mf_positive = both(3);
    men.mf_arithmetic_mean = both(2.5f);
    men.mf_geometric_mean = both(1.5f);
    women.mf_arithmetic_mean = both(4.0f);
    women.mf_geometric_mean = both(4.0f);
    total.mf_arithmetic_mean = both(3.0f);
    total.mf_geometric_mean = both(2.0f);
    // Stored row by row: the mf classes of the age class first, then those of the total. The
    // women's 0, 1, 0, 1 would print as 0,0 and 1,1 if rows and columns were swapped.
    men.mf_count_freq = {2, 2, 2, 2};
    women.mf_count_freq = {0, 1, 0, 1};
    total.mf_count_freq = {2, 3, 2, 3};
    men.with_worms = both(3);
    women.with_worms = both(1);
    total.with_worms = both(4);
    men.worm_mean = both(1.25f);
    women.worm_mean = both(2.0f);
    total.worm_mean = both(1.4f);
    // The hydrocele tables cover men only, so the women and total blocks keep the values they got
    // from empty_record.
    men.hydrocele = both(1);
    men.hydrocele_and_mf = both(1);
    women.lymphoedema = both(1);
    total.lymphoedema = both(1);
    women.lymphoedema_and_mf = both(1);
    total.lymphoedema_and_mf = both(1);
    // This table prints the rate times 100, so 0.0125 becomes 1.2500; the larvae values below are
    // printed unscaled, with three decimals.
    men.foi_worms = both(0.0125f);
    women.foi_worms = both(0.5f);
    total.foi_worms = both(0.01f);
    men.foi_larvae = both(12.5f);
    women.foi_larvae = both(3.25f);
    total.foi_larvae = both(10.5f);

    // The population percentages are shares of everyone examined, 4 of 5 men being 80.0, while the
    // other tables divide by the number examined in the same column: 2 of 4 men are 50.000 and 3
    // of 5 in total 60.000. With one age class the standardised figure equals the crude one. The
    // raw string begins right after the parenthesis, and its line breaks and leading blanks are
    // part of the comparison.
    const std::string expected = R"(Survey January 1999

Population examined
Age-class,men,%,women,%,total,%
  0 -  9,4,80.0,1,20.0,5,100.0

Total,4,80.0,1,20.0,5,100.0


Number (and %) with positive bloodsmear (1.0 cmm blood)
Age-class,men,%,women,%,total,%
  0 -  9,2,50.000,1,100.000,3,60.000

Total,2,50.000,1,100.000,3,60.000
Standardized prevalence,,,,,,60.000


Mean number of microfilariae per bloodsmear (Mf-positives only)
Age-class,men,,women,,total
,arithm.,geom.,arithm.,geom.,arithm.,geom.
  0 -  9,2.5000,1.5000,4.0000,4.0000,3.0000,2.0000

Total,2.5000,1.5000,4.0000,4.0000,3.0000,2.0000


Frequency distribution of Mf-counts
,,number of Mf per bloodsmear
,, 0-, 1+

men     ,age-class
,  0 -  9,2,2
,Total,2,2

women   ,age-class
,  0 -  9,0,1
,Total,0,1

total   ,age-class
,  0 -  9,2,3
,Total,2,3

Number (and %) with at least one adult male or female worm
Age-class,men,%,women,%,total,%
  0 -  9,3,75.000,1,100.000,4,80.000

Total,3,75.000,1,100.000,4,80.000
Standardized prevalence,,,,,,80.000


Arithmetic mean number of adult worms
Age-class,men,women,total
  0 -  9,1.2500,2.0000,1.4000

Total,1.2500,2.0000,1.4000


Number (and %) with hydrocele (men only)
Age-class,nr.,%
  0 -  9,1,25.000

Total,1,25.000
Stand. prevalence,,25.000


Number (and %) with lymphoedema
Age-class,men,%,women,%,total,%
  0 -  9,0,0.000,1,100.000,1,20.000

Total,0,0.000,1,100.000,1,20.000
Standardized prevalence,,,,,,20.000


Number (and %) with both microfilaraemia and hydrocele (men only)
Age-class,nr.,%
  0 -  9,1,25.000

Total,1,25.000
Stand. prevalence,,25.000


Number (and %) with both microfilaraemia and lymphoedema
Age-class,men,%,women,%,total,%
  0 -  9,0,0.000,1,100.000,1,20.000

Total,0,0.000,1,100.000,1,20.000
Standardized prevalence,,,,,,20.000


Force-of-infection I (mean no. of adult worms per year * 100)
Age-class,men,women,total
  0 -  9,1.2500,50.0000,1.0000

Total,1.2500,50.0000,1.0000


Force-of-infection II (mean no. of L3-larvae per year)
Age-class,men,women,total
  0 -  9,12.500,3.250,10.500

Total,12.500,3.250,10.500


--------------------------------------------------------------------------------


)";
    EXPECT_EQ(tables_of(kof_bytes(header, {r}), 1), expected);
}

}  // namespace
}  // namespace kes
