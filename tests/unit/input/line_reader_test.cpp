/*
 * Checks how an input file becomes values, from the bottom up: lines first, then single numbers,
 * then the fields of a data line. An InputFile is opened and passed with an InputCheck to
 * read_data_line, which skips comments, counts lines and leaves its warnings in the check.
 * parse_whole and parse_real are tried on bare text, and DataLine::read joins both steps by
 * reading one line as a list of fields. The tests write small files into a ScratchDir and compare
 * texts, line numbers and messages exactly.
 */
#include "input/line_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "system/fatal.h"
#include "unit/input/fixtures/input_fixture.h"

namespace kes {
namespace {

// A data line together with its number in the file, where skipped comment lines count too.
struct ReadLine {
    int number;
    std::string text;
    // Compares both members, which EXPECT_EQ needs to compare two vectors of lines.
    bool operator==(const ReadLine&) const = default;
};

// GoogleTest finds this function by its name and the namespace of ReadLine. A failed comparison
// then shows lines such as 2: "1" instead of raw bytes.
void PrintTo(const ReadLine& line, std::ostream* out) {
    *out << line.number << ": \"" << line.text << "\"";
}

// All data lines of `text` as read_data_line returns them, and the line
// number reported at the end of the file.
std::pair<std::vector<ReadLine>, int> read_all(const std::string& text) {
    write_text("input.txt", text);
    InputFile file("input.txt");
    std::vector<ReadLine> lines;
    std::string line;
    InputCheck check(false, nullptr, nullptr);
    while (read_data_line(file, check, line)) lines.push_back({file.line_number(), line});
    // Taken after the read that returned false, so this is the number at the end of the file: one
    // more than the count of lines.
    return {lines, file.line_number()};
}

TEST(LineReader, SkipsCommentLinesAndKeepsEveryOtherLineWhole) {
    ScratchDir scratch;
    // Over 5000 characters, so that a reader with a line buffer of a fixed, smaller size would
    // split the line. The second part of a split comment would then pass for data.
    const std::string long_data = "7" + std::string(5000, ' ') + "8";
    const std::string long_comment = "/" + std::string(5000, 'x');
    struct Case {
        const char* name;
        std::string text;
        std::vector<ReadLine> lines;
        int end_number;
    };
    const std::vector<Case> cases = {
        {"comments of both kinds", "/ a\n1\n. b\n.\n/\n2\n", {{2, "1"}, {6, "2"}}, 7},
        {"blank and space-led lines are data", "\n  3\n\n", {{1, ""}, {2, "  3"}, {3, ""}}, 4},
        {"slash or dot inside a line", "1 / 2\n 3 .\n", {{1, "1 / 2"}, {2, " 3 ."}}, 3},
        {"crlf line ends", "/ c\r\n1 2\r\n\r\n", {{2, "1 2"}, {3, ""}}, 4},
        {"final line without a line end", "1\n2", {{1, "1"}, {2, "2"}}, 3},
        {"final carriage return alone is kept", "1\r", {{1, "1\r"}}, 2},
        {"carriage return inside a line", "a\rb\n", {{1, "a\rb"}}, 2},
        {"long lines are not split",
         long_comment + "\n" + long_data + "\n/x\n",
         {{2, long_data}},
         4},
        {"empty file", "", {}, 1},
        {"only comments", "/ a\n. b", {}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [lines, end_number] = read_all(c.text);
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(end_number, c.end_number);
    }
}

// A line longer than the format's 99 characters (its line end included) is
// read whole and warned about, comments too: a reader that keeps to the
// format reads the rest as a further line.
TEST(LineReader, LinesLongerThanTheFormatsAreWarnedAbout) {
    ScratchDir scratch;
    struct Case {
        const char* name;
        std::string text;
        std::vector<int> warned;  // the lines warned about
    };
    // Names give the length without a line end. d98 and a line feed make 99 characters and fit;
    // with a carriage return as well they make 100 and do not. The comment c99 is one slash and 98
    // letters.
    const std::string d98(98, '1'), d99(99, '1');
    const std::string c99 = "/" + std::string(98, 'x');
    const std::vector<Case> cases = {
        {"98 characters and the line end fit", d98 + "\n", {}},
        {"99 characters and the line end do not", d99 + "\n", {1}},
        {"a carriage return counts", d98 + "\r\n", {1}},
        {"a last line of 99 without its end fits", "1\n" + d99, {}},
        {"a last line of 100 without its end does not", "1\n" + d99 + "1", {2}},
        {"a long comment too", "1\n" + c99 + "\n2\n", {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_text("input.txt", c.text);
        InputFile file("input.txt");
        InputCheck check(false, nullptr, nullptr);
        std::string line;
        // The body is empty because only the messages left in the check matter here.
        while (read_data_line(file, check, line)) {
        }
        std::vector<int> warned;
        for (const InputMessage& m : check.messages()) {
            EXPECT_FALSE(m.is_error);
            // Cuts off "input.txt:" and reads the number that follows; std::stoi stops at the next
            // colon. From "input.txt:2: warning: ..." it gets 2.
            warned.push_back(std::stoi(m.text.substr(std::strlen("input.txt:"))));
        }
        EXPECT_EQ(warned, c.warned);
    }
    // Read once more on its own, to see that the warning does not shorten the line and to compare
    // the full wording.
    write_text("input.txt", d99 + "\n");
    InputFile file("input.txt");
    InputCheck check(false, nullptr, nullptr);
    std::string line;
    ASSERT_TRUE(read_data_line(file, check, line));
    EXPECT_EQ(line, d99);
    ASSERT_EQ(check.messages().size(), 1u);
    EXPECT_EQ(check.messages()[0].text,
              "input.txt:1: warning: the line has 100 characters with its line end, more than the "
              "99 of the input format: kesmodel reads it whole, but a reader that keeps to the "
              "format reads characters 100 on as a line of its own (data unless it begins with / "
              "or .); break it into lines of at most 98 characters");
}

// A caller may ask again after the end. Each further read returns false, and the line number must
// not creep up, since messages about a missing line use it.
TEST(LineReader, EndOfFileStaysOnTheLineAfterTheLast) {
    ScratchDir scratch;
    write_text("input.txt", "1\n");
    InputFile file("input.txt");
    InputCheck check;
    std::string line;
    ASSERT_TRUE(read_data_line(file, check, line));
    EXPECT_FALSE(read_data_line(file, check, line));
    EXPECT_FALSE(read_data_line(file, check, line));
    EXPECT_EQ(file.line_number(), 2);
}

TEST(LineReader, RefusesAMissingFileADirectoryAndAMissingLine) {
    ScratchDir scratch;
    // The constructor itself refuses, before any line is asked for.
    EXPECT_EQ(refusal([] { InputFile file("no such file.txt"); }),
              "file no such file.txt does not exist");
    std::filesystem::create_directory("params");
    EXPECT_EQ(refusal([] { InputFile file("params"); }),
              "file params is a directory, not a file\n");
    // A named pipe is refused without waiting for a writer; a device would
    // give one line without end.
    ASSERT_EQ(mkfifo("pipe", 0600), 0);
    EXPECT_EQ(refusal([] { InputFile file("pipe"); }), "file pipe is not a regular file\n");
    // The link is followed and judged by what it points to. /dev/zero gives zero bytes without end
    // and never a line feed.
    std::filesystem::create_symlink("/dev/zero", "zeros");
    EXPECT_EQ(refusal([] { InputFile file("zeros"); }), "file zeros is not a regular file\n");

    write_text("input.txt", "/ c\n1\n/ c\n");
    InputFile file("input.txt");
    InputCheck run;
    std::string line;
    require_data_line(file, run, line, "the blood volume");
    EXPECT_EQ(line, "1");
    EXPECT_EQ(refusal([&] { require_data_line(file, run, line, "the blood volume"); }),
              "input.txt:4: end of file where the blood volume was expected\n");
}

// A value is a number of its type as a whole, or it is refused; what is
// accepted is rounded exactly as the "%f" scan rounds it, so that a valid
// file keeps the bytes of its runs.
TEST(LineReader, ValuesAreWholeNumbersOfTheirType) {
    struct Case {
        const char* text;
        bool whole;  // parses as a whole number of 32 bits
        bool real;   // parses as a finite 32-bit real
    };
    // The two columns differ where a text is a number but not a whole one of 32 bits: 2147483648
    // is one above the largest int, and "5e2" has an exponent. 1e39 is above the largest float,
    // about 3.4e38, and is refused, while 1e-50 is too small for a float and is still accepted.
    const Case cases[] = {
        {"500", true, true},     {"+7", true, true},          {"-0", true, true},
        {"007", true, true},     {"-2147483648", true, true}, {"2147483648", false, true},
        {"5OO", false, false},   {"0,7", false, false},       {"O.7", false, false},
        {"1.5e", false, false},  {"500.5", false, true},      {"5e2", false, true},
        {".5", false, true},     {"1e39", false, false},      {"-1e39", false, false},
        {"nan", false, false},   {"inf", false, false},       {"-infinity", false, false},
        {"1e-50", false, true},  {"0x10", false, false},      {"", false, false},
        {"12abc", false, false}, {"1 2", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int whole = 0;
        float real = 0.0f;
        // Only acceptance is compared here, not the number obtained.
        EXPECT_EQ(parse_whole(c.text, whole), c.whole);
        EXPECT_EQ(parse_real(c.text, real), c.real);
    }
    // Values where rounding could differ: the largest float, the smallest normal one, and 1e-45,
    // which rounds to the smallest float above 0. 16777217 is 2^24 + 1 and lies halfway between
    // two floats.
    for (const char* text : {"0.1", "0.7", "3.4028235e38", "1.17549435e-38", "0.30000001",
                             "16777217", "2.5", "-0.0001", "1e-45", "123456.789"}) {
        SCOPED_TRACE(text);
        float scanned = 0.0f, parsed = 0.0f;
        ASSERT_EQ(std::sscanf(text, "%f", &scanned), 1);
        ASSERT_TRUE(parse_real(text, parsed));
        // Compares the bytes, so the two results must be the same float and not merely close.
        EXPECT_EQ(std::memcmp(&scanned, &parsed, sizeof parsed), 0);
    }
}

// The messages of one data line, recorded by a check that goes on.
std::vector<std::string> messages_of(const InputCheck& check) {
    std::vector<std::string> texts;
    for (const InputMessage& m : check.messages()) texts.push_back(m.text);
    return texts;
}

TEST(LineReader, ADataLineIsCheckedFieldByField) {
    struct Case {
        const char* line;
        std::vector<Field> fields;
        // Of the first field only; the others are checked through their messages. The factor of
        // 100 lets a fraction stand in the table as a whole number, 0.7 as 70.
        int value;  // whole(0), or real(0) x 100
        std::vector<std::string> messages;
    };
    using F = Field;
    // A value that cannot be read leaves 0, but one that is read and lies outside its domain is
    // kept: "0,7" gives 0 and "70" gives 7000. The words "of round 1" follow every label, even
    // that of the blood volume, because the test passes them for each line. In "0.7 1.0 0" the
    // point is an error, because a value follows it; in "0.7 1 0.0" it stands in the last value
    // and is accepted.
    const std::vector<Case> cases = {
        {"0.7 1 0 a note", {F::round_coverage, F::round_drug, F::round_selective}, 70, {}},
        {"0.7\t1  0", {F::round_coverage, F::round_drug, F::round_selective}, 70, {}},
        {"0.7",
         {F::round_coverage, F::round_drug, F::round_selective},
         70,
         {"in.txt:1: warning: the line ends before the drug and selective switch of round 1: "
          "taken as 0"}},
        {"0,7 1 0",
         {F::round_coverage, F::round_drug, F::round_selective},
         0,
         {"in.txt:1: coverage of round 1 \"0,7\" is not a number"}},
        {"70 1 0",
         {F::round_coverage, F::round_drug, F::round_selective},
         7000,
         {"in.txt:1: coverage of round 1 \"70\" is outside 0 to 1 (a fraction: 0.7 for 70 %)"}},
        {"0.7 1.5 2",
         {F::round_coverage, F::round_drug, F::round_selective},
         70,
         {"in.txt:1: drug of round 1 \"1.5\" is not a whole number",
          "in.txt:1: warning: selective switch of round 1 2 is not one of 0, 1: any other value "
          "counts as 1"}},
        {"nan",
         {F::blood_volume},
         0,
         {"in.txt:1: blood volume of round 1 \"nan\" is not a finite number"}},
        {"1e39",
         {F::blood_volume},
         0,
         {"in.txt:1: blood volume of round 1 \"1e39\" is beyond the range of a 32-bit real"}},
        {"0", {F::blood_volume}, 0, {"in.txt:1: blood volume of round 1 \"0\" is not above 0"}},
        {"",
         {F::blood_volume},
         0,
         {"in.txt:1: blood volume of round 1 is missing, and 0 is not above 0"}},
        {"-1", {F::n_surveys}, -1, {"in.txt:1: number of surveys of round 1 \"-1\" is negative"}},
        {"13", {F::round_month}, 13, {"in.txt:1: month of round 1 \"13\" is outside 1 to 12"}},
        {"",
         {F::round_month},
         0,
         {"in.txt:1: month of round 1 is missing, and 0 is outside 1 to 12"}},
        {"99999999999",
         {F::n_surveys},
         0,
         {"in.txt:1: number of surveys of round 1 \"99999999999\" is beyond the range of a "
          "whole number of 32 bits"}},
        {"100001",
         {F::n_surveys},
         100001,
         {"in.txt:1: number of surveys of round 1 \"100001\" is outside 0 to 100000"}},
        // A whole number with a point and zeros, as scripts write it, is the
        // whole number where nothing follows it on the line ("%d" stops at
        // the point, and the rest of the line is not read).
        {"300.0", {F::initial_size}, 300, {}},
        {"2000. a note", {F::start_year}, 2000, {}},
        {"-0.000", {F::n_surveys}, 0, {}},
        {"0.7 1 0.0", {F::round_coverage, F::round_drug, F::round_selective}, 70, {}},
        {"0.7 1.0",
         {F::round_coverage, F::round_drug, F::round_selective},
         70,
         {"in.txt:1: warning: the line ends before the selective switch of round 1: taken as 0"}},
        {"0.7 1.0 0",
         {F::round_coverage, F::round_drug, F::round_selective},
         70,
         {"in.txt:1: drug of round 1 \"1.0\" has a decimal point, and more values follow on the "
          "line: the point ends a whole number, so the next value would be read from \".0\"; "
          "write 1"}},
        {"150.5",
         {F::initial_size},
         0,
         {"in.txt:1: initial population size of round 1 \"150.5\" "
          "is not a whole number"}},
        {"1e3",
         {F::initial_size},
         0,
         {"in.txt:1: initial population size of round 1 \"1e3\" "
          "is not a whole number"}},
        {"-.0",
         {F::initial_size},
         0,
         {"in.txt:1: initial population size of round 1 \"-.0\" "
          "is not a whole number"}},
    };
    ScratchDir scratch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        write_text("in.txt", std::string(c.line) + "\n");
        InputFile file("in.txt");
        InputCheck check(false, nullptr, nullptr);
        DataLine line;
        // The fields are written out one by one, so a case has either one field or three. A case
        // with two would reach past the end of its vector in the default branch.
        switch (c.fields.size()) {
        case 1:
            line.read(file, check, "the line", {c.fields[0]}, " of round 1");
            break;
        default:
            line.read(file, check, "the line", {c.fields[0], c.fields[1], c.fields[2]},
                      " of round 1");
            break;
        }
        EXPECT_EQ(messages_of(check), c.messages);
        // The type in the field table decides which of the two getters is asked for the value.
        const bool whole = field_entry(c.fields[0]).type == FieldType::whole;
        // Rounded, not cut off: 0.7 has no exact float, and a product just below 70 would
        // otherwise become 69.
        EXPECT_EQ(whole ? line.whole(0) : static_cast<int>(std::lround(line.real(0) * 100)),
                  c.value);
    }
}

}  // namespace
}  // namespace kes
