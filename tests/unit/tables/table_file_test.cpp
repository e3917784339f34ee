#include "tables/table_file.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "support/scratch_dir.h"
#include "tables/ensemble_folder.h"
#include "tables/table_choice.h"

namespace kes {
namespace {

using test::ScratchDir;

// The text of a gzip file, inflated by zlib as gzip readers do.
std::string gunzip(const std::string& bytes) {
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, 15 + 16), Z_OK);
    std::string text;
    char buf[1 << 16];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    int status = Z_OK;
    while (status == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        status = inflate(&z, Z_NO_FLUSH);
        text.append(buf, sizeof buf - z.avail_out);
    }
    EXPECT_EQ(status, Z_STREAM_END) << z.msg;
    EXPECT_EQ(z.avail_in, 0u) << "bytes after the end of the gzip member";
    inflateEnd(&z);
    return text;
}

// A table's text of about 3.5 segments, not all alike.
std::string table_text() {
    std::string text = "scenario,year,value\n";
    std::uint32_t x = 12345;
    while (text.size() < 3 * TableFile::kChunk + TableFile::kChunk / 2) {
        x = x * 1664525u + 1013904223u;
        text += "mda," + std::to_string(2000 + x % 40) + "," + std::to_string(x >> 12) + "\n";
    }
    return text;
}

// The same text, however it was handed over and on any number of threads,
// gives the same gzip bytes, which read back as the text. Their header holds
// no time and no name.
TEST(TableFileGzip, TheBytesDependOnTheTextAlone) {
    ScratchDir dir;
    const std::string text = table_text();
    struct Way {
        const char* name;
        unsigned threads;
        std::size_t piece;  // appended in pieces of this size; 0: through buffer()
    };
    const Way ways[] = {{"one", 1, text.size()},
                        {"four", 4, 1000},
                        {"buffer", 3, 0},
                        {"odd", 2, 777777},
                        {"each core", 0, 4096}};
    std::vector<std::string> files;
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        const std::string path = (dir / (std::string(way.name) + ".csv.gz")).string();
        TableFile table(path, LinkRule::follow, true, way.threads);
        if (way.piece == 0) {
            for (char c : text) {
                table.buffer() += c;
                table.flush_if_full();
            }
        } else {
            for (std::size_t at = 0; at < text.size(); at += way.piece)
                table.append(std::string_view(text).substr(at, way.piece));
        }
        table.commit();
        files.push_back(dir.read(std::string(way.name) + ".csv.gz"));
        EXPECT_TRUE(files.back() == files.front());
    }
    const std::string& bytes = files.front();
    ASSERT_GT(bytes.size(), 10u);
    EXPECT_EQ(bytes.substr(0, 10), std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10));
    EXPECT_LT(bytes.size(), text.size() / 2);
    EXPECT_TRUE(gunzip(bytes) == text);
}

TEST(TableFileGzip, AnEmptyTableIsAnEmptyGzipFile) {
    ScratchDir dir;
    TableFile((dir / "empty.csv.gz").string(), LinkRule::follow, true, 2).commit();
    EXPECT_EQ(gunzip(dir.read("empty.csv.gz")), "");
}

TEST(TableChoice, ListsOfTables) {
    struct Case {
        const char* text;
        const char* files;  // the files chosen, or the start of the reason it is refused
        bool good;
    };
    const Case cases[] = {
        {"summary,ntdmc.gz", "ntdmc.csv.gz and summary.csv", true},
        {"ntdmc.csv.gz,summary.csv", "ntdmc.csv.gz and summary.csv", true},
        {"draws", "draws.csv", true},
        {"cells.gz,draws.gz,ntdmc,summary", "draws.csv.gz, cells.csv.gz, ntdmc.csv and summary.csv",
         true},
        {"all", "draws.csv, cells.csv, ntdmc.csv and summary.csv", true},
        {"all.gz", "draws.csv.gz, cells.csv.gz, ntdmc.csv.gz and summary.csv.gz", true},
        {"none", "", true},
        {"", "an empty name in the list of tables", false},
        {"summary,", "an empty name", false},
        {"sumary", "\"sumary\" is not a table: the tables are draws, cells, ntdmc, summary", false},
        {"none.gz", "\"none.gz\" is not a table", false},
        {"draws,draws.gz", "the table draws is given twice", false},
        {"all,draws", "\"all\" and \"none\" stand alone", false},
        {"none,summary", "\"all\" and \"none\" stand alone", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TableChoice choice;
        const std::string why = parse_table_choice(c.text, choice);
        if (c.good) {
            EXPECT_EQ(why, "");
            EXPECT_EQ(chosen_files_text(choice), c.files);
        } else {
            EXPECT_EQ(why.rfind(c.files, 0), 0u) << why;
        }
    }
    EXPECT_EQ(chosen_files_text(TableChoice{}), chosen_files_text(choose_tables(kDefaultTables)));
}

// --force replaces the tables of an ensemble in either form, and a link in
// the place of any of them is refused: the folder's list of its own files
// holds every table file.
TEST(TableChoice, EveryTableFileIsOneOfTheEnsembleFoldersOwn) {
    for (const std::string& name : all_table_file_names()) {
        SCOPED_TRACE(name);
        EXPECT_NE(std::find(std::begin(kEnsembleFiles), std::end(kEnsembleFiles), name),
                  std::end(kEnsembleFiles));
    }
}

}  // namespace
}  // namespace kes
