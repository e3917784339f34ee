/*
 * Checks how data lines are read from a text input file: which lines are skipped, which number
 * each kept line carries, and what happens at the end of the file. The table-driven test goes
 * through read_all, which drains a file and gathers numbered lines; the other tests call the
 * readers directly on one open file. Calls on a file share its position, so their order matters,
 * and each expected value depends on the reads before it.
 */
#include "model/line_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/fatal.h"
#include "unit/model/fixtures/input_fixture.h"

namespace kes {
namespace {

struct DataLine {
    int number;
    std::string text;
    bool operator==(const DataLine&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so a failed comparison shows the number and
// the quoted text, with leading spaces visible.
void PrintTo(const DataLine& line, std::ostream* out) {
    *out << line.number << ": \"" << line.text << "\"";
}

// All data lines of `text` as read_data_line returns them, and the line
// number reported at the end of the file.
std::pair<std::vector<DataLine>, int> read_all(const std::string& text) {
    write_text("input.txt", text);
    InputFile file("input.txt");
    std::vector<DataLine> lines;
    std::string line;
    while (read_data_line(file, line)) lines.push_back({file.line_number(), line});
    // Taken after the failed read, so this is one past the last line, whether or not that line had
    // a line end: "1\n2" gives 3 and an empty file 1.
    return {lines, file.line_number()};
}

TEST(LineReader, SkipsCommentLinesAndKeepsEveryOtherLineWhole) {
    ScratchDir scratch;
    const std::string long_data = "7" + std::string(5000, ' ') + "8";
    const std::string long_comment = "/" + std::string(5000, 'x');
    struct Case {
        const char* name;
        std::string text;
        std::vector<DataLine> lines;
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

TEST(LineReader, EndOfFileStaysOnTheLineAfterTheLast) {
    ScratchDir scratch;
    write_text("input.txt", "1\n");
    InputFile file("input.txt");
    std::string line;
    ASSERT_TRUE(read_data_line(file, line));
    EXPECT_FALSE(read_data_line(file, line));
    // A repeated read at the end must not advance the number again.
    EXPECT_FALSE(read_data_line(file, line));
    EXPECT_EQ(file.line_number(), 2);
}

TEST(LineReader, RefusesAMissingFileAndAMissingLine) {
    ScratchDir scratch;
    EXPECT_EQ(refusal([] { InputFile file("no such file.txt"); }),
              "file no such file.txt does not exist");

    write_text("input.txt", "/ c\n1\n/ c\n");
    InputFile file("input.txt");
    std::string line;
    require_data_line(file, line, "the blood volume");
    EXPECT_EQ(line, "1");
    EXPECT_EQ(refusal([&] { require_data_line(file, line, "the blood volume"); }),
              "input.txt:4: end of file where the blood volume was expected\n");
}

TEST(LineReader, OneValueLinesReadZeroWhenTheValueIsMissing) {
    ScratchDir scratch;
    // The 7 is ignored, and the blank line is consumed as a value of its own, so 2.5 goes to the
    // third read.
    write_text("input.txt", "12 7\n\n2.5\nx\n");
    InputFile file("input.txt");
    std::string line;
    EXPECT_EQ(read_int_line(file, line, "a"), 12);
    EXPECT_EQ(read_int_line(file, line, "b"), 0);
    EXPECT_EQ(read_float_line(file, line, "c"), 2.5f);
    EXPECT_EQ(read_float_line(file, line, "d"), 0.0f);
}

}  // namespace
}  // namespace kes
