/*
 * Turns the results of a site's projection into that site's own tables, and joins the tables of
 * all the sites into the combined ones. A site's writer unpacks the projection's tables, puts the
 * site's id before each row, and counts TAS passes from the side files of the draws. The gatherer
 * then copies the sites' rows in the marker's order, without unpacking the compressed ones. The
 * two sides agree through the header texts and the header's gzip member, which both make with the
 * same functions and which the gatherer compares byte for byte. The site's status row ties them
 * together: the gatherer looks for the other tables only where it says done, so it has to be
 * written after them.
 */
#include "sites/site_tables.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>

#include "input/input_file.h"
#include "system/csv.h"
#include "system/fatal.h"
#include "system/staged_output.h"
#include "tables/gzip_segments.h"
#include "tables/long_rows.h"
#include "tables/table_file.h"

namespace kes {

namespace fs = std::filesystem;

namespace {

// The headers end with their newline, since rows are joined straight on to them. They are also
// what the gatherer expects at the start of a site's table, so after a change here the tables that
// sites have already written are refused.
constexpr const char* kLongHeader = "iu_id,scenario,year_id,age_start,age_end,measure,draw,value\n";
constexpr const char* kEliminationHeader =
    "iu_id,scenario,year,prob_mf_below_1pct,prob_mf_stays_below_1pct,prob_tas_passed\n";
constexpr const char* kYearsHeader =
    "iu_id,scenario,year_90pct_mf_below_1pct,year_90pct_tas_passed\n";
constexpr const char* kStatusHeader =
    "iu_id,status,seed,particles,effective_sample_size,log_evidence,reason\n";

// For 2 draws the line ends in "measure,draw_0,draw_1". The text depends on the number of draws,
// so a table of another number fails the comparison of headers.
std::string ntdmc_header(std::size_t draws) {
    std::string h = "iu_id,scenario,year_id,age_start,age_end,measure";
    for (std::size_t i = 0; i < draws; ++i) h += ",draw_" + std::to_string(i);
    return h + "\n";
}

// The shortest decimal text that reads back as the same double, whatever the locale: 0.95 gives
// "0.95", not a long tail of digits.
std::string number(double v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// A gzip member written as its text comes, in segments of a fixed length,
// so that its bytes depend on the text alone (tables/gzip_segments.h).
class GzipMember {
public:
    // The member's header goes out at once, so nothing else may be appended to `out` until
    // finish() has written the trailer.
    explicit GzipMember(TableFile& out) : out_(out) { out_.append(gzip_header()); }
    void add(std::string_view text) {
        pending_.append(text);
        // Cuts at exact multiples of kChunk and keeps the rest for the next call, so the segments
        // fall at the same places however the caller splits its text. Two and a half chunks write
        // two segments and leave half a chunk pending.
        while (pending_.size() >= TableFile::kChunk) {
            write(std::string_view(pending_).substr(0, TableFile::kChunk));
            pending_.erase(0, TableFile::kChunk);
        }
    }
    // Ends the member: the pending text, shorter than a chunk, becomes the last segment, and the
    // trailer must follow it. Without this call the end of the text and the trailer would be
    // lacking.
    void finish() {
        if (!pending_.empty()) write(pending_);
        pending_.clear();
        out_.append(trailer_.end());
    }

private:
    // The trailer has to take in each segment in the order written, as it closes the whole member
    // and not just one segment.
    void write(std::string_view text) {
        const GzipSegment segment = gzip_segment(text);
        out_.append(segment.bytes);
        trailer_.add(segment);
    }
    TableFile& out_;
    GzipTrailer trailer_;
    std::string pending_;
};

// The bytes of a gzip member of `text` alone.
std::string member_of(const std::string& text) {
    // The whole text is one segment here, which suits a short header. The same text must give the
    // same bytes each time, because append_after compares them with the start of a site's file.
    std::string bytes = gzip_header();
    const GzipSegment segment = gzip_segment(text);
    GzipTrailer trailer;
    trailer.add(segment);
    return bytes + segment.bytes + trailer.end();
}

// The text of a gzip file, member after member.
std::string read_gzip(const fs::path& path) {
    gzFile in = gzopen(path.c_str(), "rb");
    if (in == nullptr) throw Fatal("cannot read " + path.string() + "\n");
    std::string text;
    char buf[1 << 16];
    for (;;) {
        // gzread goes on from one member to the next, so a file of several members comes out as
        // one text; 0 marks its end.
        const int n = gzread(in, buf, sizeof buf);
        if (n < 0) {
            // Nothing closes the handle by itself, so it is closed before the throw as well as at
            // the normal end.
            gzclose(in);
            throw Fatal(path.string() + " is damaged (not a whole gzip file)\n");
        }
        if (n == 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    gzclose(in);
    return text;
}

// Makes a reason fit in one row of the status table: line breaks become blanks and those at the
// end are dropped, so "a\nb\n" gives "a b". gather_sites parses a status row only up to its first
// newline.
std::string one_line(const std::string& text) {
    std::string line;
    for (const char c : text) line += (c == '\n' || c == '\r') ? ' ' : c;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

// Used for sorting only; the tables and the maps keep the year as its text. A text that does not
// begin with a number counts as 0.
double year_value(const std::string& year) {
    double v = 0.0;
    std::from_chars(year.data(), year.data() + year.size(), v);
    return v;
}

// What the projection's summary.csv says of mf below 1 %, per scenario.
struct MfRows {
    std::vector<std::string> years;                                            // in survey order
    std::map<std::string, std::pair<std::string, std::string>> probabilities;  // below, stays
    std::string year_90pct;
};

// Collects three statistics of mf prevalence per scenario and keeps the values as text, so they
// reach the site's tables with the digits they had in the summary.
std::map<std::string, MfRows> read_mf_rows(const fs::path& summary) {
    std::map<std::string, MfRows> rows;
    const std::string text = read_gzip(summary);
    std::vector<std::string> f;
    for (std::size_t at = 0; at < text.size();) {
        // A last line without a newline ends at the end of the text; `at` then passes the size and
        // the loop stops.
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        // A plain search first, so that only the lines that can matter are split into fields.
        if (line.find(",mf_prevalence,") == std::string::npos) continue;
        if (!split_csv_line(line, f) || f.size() != 8) continue;
        // Of the sexes and age groups only one row is wanted: both sexes, from age 0, with no end
        // of age.
        if (f[2] != "both" || f[3] != "0" || !f[4].empty()) continue;
        MfRows& r = rows[f[0]];
        if (f[6] == "prob_below_1pct") {
            // A year is listed once, when its first row comes. This needs the "below" row of a
            // year to come before its "stays" row, which also makes an entry in the map.
            if (r.probabilities.count(f[1]) == 0) r.years.push_back(f[1]);
            r.probabilities[f[1]].first = f[7];
        } else if (f[6] == "prob_stays_below_1pct") {
            r.probabilities[f[1]].second = f[7];
        } else if (f[6] == "first_year_90pct_below_1pct") {
            r.year_90pct = f[7];
        }
    }
    return rows;
}

// Per TAS year of a scenario, the draws whose TAS held then passed.
std::map<std::string, std::size_t> read_tas_passes(const fs::path& dir, std::size_t draws) {
    std::map<std::string, std::size_t> passes;
    for (std::size_t i = 0; i < draws; ++i) {
        const fs::path file = dir / ("draw_" + std::to_string(i) + ".tas.csv");
        std::error_code ec;
        // A draw without a side file adds nothing. If no draw has one, the map stays empty and so
        // do the scenario's TAS cells.
        if (!fs::exists(file, ec)) continue;
        InputFile in(file.string());
        std::string line;
        std::vector<std::string> f;
        std::map<std::string, bool> passed;  // of this draw, per year
        bool header = true;
        while (in.read_line(line)) {
            if (header) {
                header = false;
                continue;
            }
            if (!split_csv_line(line, f) || f.size() != 11)
                throw Fatal(file.string() + ":" + std::to_string(in.line_number()) +
                            ": not a row of a TAS side file\n");
            // A "pretas" row is no TAS, so it must not make an entry for its year either.
            if (f[2] == "pretas") continue;
            // A year may have several rows in one draw, and one pass among them is enough. The
            // entry is made even when none passed, which records that a TAS was held.
            passed[f[1]] = passed[f[1]] || f[10] == "1";
        }
        // Each draw counts at most once a year. Adding 0 still creates the year, which keeps
        // "held, but none passed" (0) apart from "none held" (an empty cell).
        for (const auto& [year, pass] : passed) passes[year] += pass ? 1 : 0;
    }
    return passes;
}

void write_text(const fs::path& path, const std::string& text) {
    write_whole_file(path.string(), text);
}

// The rows of a table file after its header, checked to be `header`.
std::string rows_after(const fs::path& path, const std::string& header) {
    InputFile in(path.string());
    const std::string& bytes = in.bytes();
    // A file shorter than the header differs from it too, so it is refused before substr is
    // reached. A table of the header alone gives an empty text.
    if (bytes.compare(0, header.size(), header) != 0)
        throw Fatal(path.string() + ": its header is not that of the folder's table\n");
    return bytes.substr(header.size());
}

// Appends the file's bytes after its first `skip` bytes, which must be `head`.
void append_after(TableFile& out, const fs::path& path, const std::string& head) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Fatal("cannot read " + path.string() + "\n");
    std::string start(head.size(), '\0');
    in.read(start.data(), static_cast<std::streamsize>(start.size()));
    if (start != head)
        throw Fatal(path.string() + ": its header is not that of the folder's table\n");
    // Copied in pieces of 1 MiB as compressed bytes, so the memory needed does not grow with the
    // site's table.
    std::string buf(1 << 20, '\0');
    for (;;) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        // The last piece comes up short and puts the stream in a failed state, but gcount still
        // tells its length; the read after it gets 0 bytes and ends the loop. For 2.5 MiB the
        // pieces are 1, 1, 0.5 and 0.
        const auto n = static_cast<std::size_t>(in.gcount());
        if (n == 0) break;
        out.append(std::string_view(buf.data(), n));
    }
}

}  // namespace

void remove_site_tables(const SitesMarker& marker, const std::string& id) {
    const fs::path dir = marker.site_dir(id);
    std::error_code ec;
    // If the removal is cut short after this, the site has no status and counts as missing, not as
    // done with some tables gone. Files that do not exist are no error, so the loop may meet
    // status.csv again.
    fs::remove(dir / "status.csv", ec);
    for (const char* table : kSiteTableFiles) fs::remove(dir / table, ec);
}

// Writes seven fields whatever the outcome, as gather_sites demands. A failed site leaves the
// three numbers empty: "KE001,failed,7,,,,reason". For a done site, call it after
// write_site_tables.
void write_site_status(const SitesMarker& marker, const SiteOutcome& o) {
    std::string row =
        csv_field(o.id) + "," + (o.done ? "done" : "failed") + "," + std::to_string(o.seed) + ",";
    if (o.done)
        row += std::to_string(o.particles) + "," + number(o.ess) + "," + number(o.log_evidence);
    else
        row += ",,";
    row += "," + csv_field(o.done ? std::string() : one_line(o.reason)) + "\n";
    write_text(marker.site_dir(o.id) / "status.csv", kStatusHeader + row);
}

void write_site_tables(const SitesMarker& marker, const SiteOutcome& o) {
    const fs::path site = marker.site_dir(o.id);
    const fs::path projection = site / "projection";
    const std::string id = csv_field(o.id);
    const std::size_t draws = marker.draws;

    // The wide and the long rows, from the projection's ntdmc table.
    const std::string ntdmc = read_gzip(projection / "ntdmc.csv.gz");
    // The projection's header must be the wide one without its "iu_id,". This also proves that the
    // table has the marker's number of draws, on which the splitting into long rows below relies.
    const std::size_t first_end = ntdmc.find('\n');
    const std::string expected = ntdmc_header(draws).substr(std::strlen("iu_id,"));
    if (first_end == std::string::npos || ntdmc.compare(0, first_end + 1, expected) != 0)
        throw Fatal((projection / "ntdmc.csv.gz").string() + ": not the table of " +
                    std::to_string(draws) + " draws\n");
    TableFile wide((site / "ntdmc.csv.gz").string(), LinkRule::refuse);
    // The header is a member of its own, so that gather_sites can skip it as a fixed run of bytes
    // and copy the rows' member as it is.
    wide.append(member_of(ntdmc_header(draws)));
    GzipMember wide_rows(wide);
    TableFile long_table((site / "long.csv.gz").string(), LinkRule::refuse);
    long_table.append(member_of(kLongHeader));
    GzipMember long_rows(long_table);
    std::string wide_text, long_text;
    for (std::size_t at = first_end + 1; at < ntdmc.size();) {
        const std::size_t end = ntdmc.find('\n', at);
        const std::string_view line(ntdmc.data() + at,
                                    (end == std::string::npos ? ntdmc.size() : end) - at);
        at = end == std::string::npos ? ntdmc.size() : end + 1;
        wide_text.append(id).append(",").append(line).append("\n");
        // The key is the first five fields (no field of them holds a comma).
        std::size_t key_end = 0;
        // Ends just after the fifth comma, so the key keeps its trailing comma.
        // "A,2020,0,,mf,0.1,0.2" has the key "A,2020,0,,mf," and, for KE001, gives the long rows
        // "KE001,A,2020,0,,mf,0,0.1" and "KE001,A,2020,0,,mf,1,0.2".
        for (int k = 0; k < 5; ++k) key_end = line.find(',', key_end) + 1;
        const std::string_view key = line.substr(0, key_end);
        std::size_t v = key_end;
        for (std::size_t i = 0; i < draws; ++i) {
            const std::size_t comma = line.find(',', v);
            const std::string_view value =
                line.substr(v, (comma == std::string_view::npos ? line.size() : comma) - v);
            long_text.append(id).append(",").append(key).append(std::to_string(i)).append(",");
            long_text.append(value).append("\n");
            v = comma == std::string_view::npos ? line.size() : comma + 1;
        }
        // Handing over in large pieces only bounds the memory and saves calls; GzipMember makes
        // its own cuts, so this threshold does not change the file's bytes.
        if (wide_text.size() >= TableFile::kChunk) {
            wide_rows.add(wide_text);
            wide_text.clear();
        }
        if (long_text.size() >= TableFile::kChunk) {
            long_rows.add(long_text);
            long_text.clear();
        }
    }
    // What is left in the buffers has to be added before finish() closes each member.
    wide_rows.add(wide_text);
    wide_rows.finish();
    long_rows.add(long_text);
    long_rows.finish();

    // The probabilities of elimination by year, and the years they reach 90 %.
    const std::map<std::string, MfRows> mf = read_mf_rows(projection / "summary.csv.gz");
    std::string elimination = kEliminationHeader, years = kYearsHeader;
    // The marker's list sets the order of the scenarios and names each of them; one that the
    // summary lacks still gets its row of years, with empty cells.
    for (const std::string& scenario : marker.scenarios) {
        const auto it = mf.find(scenario);
        const MfRows empty;
        const MfRows& m = it == mf.end() ? empty : it->second;
        const std::map<std::string, std::size_t> tas =
            read_tas_passes(projection / scenario, draws);
        std::vector<std::string> all = m.years;
        // TAS years that are not survey years are added at the end, so that each year gets one
        // row.
        for (const auto& [year, n] : tas)
            if (m.probabilities.count(year) == 0) all.push_back(year);
        // By value, since the added TAS years stand after the surveys and the map holds them in
        // the order of their texts.
        std::stable_sort(all.begin(), all.end(), [](const std::string& a, const std::string& b) {
            return year_value(a) < year_value(b);
        });
        std::string tas_90;
        // Goes back from the last TAS and stops at the first one below 90 %, so the year kept is
        // the start of an unbroken run to the end. With 95 % in 2018, 80 % in 2020 and 92 % in
        // 2022 the answer is 2022; a last TAS below 90 % leaves it empty.
        for (auto y = all.rbegin(); y != all.rend(); ++y) {
            const auto t = tas.find(*y);
            if (t == tas.end()) continue;
            // In whole numbers, so that exactly 90 % counts without rounding: of 200 draws, 180
            // passes give 1800 against 1800 and go on, 179 give 1790 and stop. The share is of all
            // draws, also those that held no TAS that year.
            if (10 * t->second < 9 * draws) break;
            tas_90 = *y;
        }
        for (const std::string& year : all) {
            const auto p = m.probabilities.find(year);
            const auto t = tas.find(year);
            elimination += id + "," + scenario + "," + year + ",";
            // A year with a TAS but no survey still writes the comma between the two mf cells, so
            // the row keeps its six columns.
            if (p != m.probabilities.end())
                elimination += p->second.first + "," + p->second.second;
            else
                elimination += ",";
            elimination += ",";
            if (t != tas.end())
                elimination += number(static_cast<double>(t->second) / static_cast<double>(draws));
            elimination += "\n";
        }
        years += id + "," + scenario + "," + m.year_90pct + "," + tas_90 + "\n";
    }
    // The commits wait until the elimination texts are made, so a summary or side file that cannot
    // be read throws before any of these tables is committed.
    wide.commit();
    long_table.commit();
    write_text(site / "elimination.csv", elimination);
    write_text(site / "elimination_years.csv", years);
}

int gather_sites(const SitesMarker& marker, std::FILE* messages) {
    const fs::path& dir = marker.dir;
    std::vector<std::string> own;
    for (const char* table : kSiteTableFiles) own.push_back((dir / table).string());
    remove_stale_partials(own);

    // Made from the marker's draws, these bytes serve twice: as the start of the combined tables
    // and as what each site's table must begin with.
    const std::string wide_head = member_of(ntdmc_header(marker.draws));
    const std::string long_head = member_of(kLongHeader);
    TableFile wide((dir / "ntdmc.csv.gz").string(), LinkRule::refuse);
    TableFile long_table((dir / "long.csv.gz").string(), LinkRule::refuse);
    TableFile elimination((dir / "elimination.csv").string(), LinkRule::refuse);
    TableFile years((dir / "elimination_years.csv").string(), LinkRule::refuse);
    TableFile status((dir / "status.csv").string(), LinkRule::refuse);
    wide.append(wide_head);
    long_table.append(long_head);
    elimination.append(kEliminationHeader);
    years.append(kYearsHeader);
    status.append(kStatusHeader);
    std::size_t done = 0;
    std::vector<std::string> not_done;
    for (const std::string& id : marker.sites) {
        const fs::path site = marker.site_dir(id);
        std::error_code ec;
        if (!fs::exists(site / "status.csv", ec)) {
            // The row has the seven fields of the status table, with the four between "missing"
            // and the reason left empty.
            status.append(csv_field(id) + ",missing,,,,,the site has not run, or did not finish\n");
            not_done.push_back(id + ": missing (it has not run, or did not finish)");
            continue;
        }
        const std::string row = rows_after(site / "status.csv", kStatusHeader);
        status.append(row);
        std::vector<std::string> f;
        // The id in the row must be the folder's own, so a status copied from another site is
        // refused and does not count under the wrong name.
        if (!split_csv_line(row.substr(0, row.find('\n')), f) || f.size() != 7 || f[0] != id)
            throw Fatal((site / "status.csv").string() + ": not the status of the site " + id +
                        "\n");
        // A site that failed keeps its row in the status table but adds none to the other four,
        // whose files are not opened for it.
        if (f[1] != "done") {
            not_done.push_back(id + ": " + f[1] + ": " + f[6]);
            continue;
        }
        ++done;
        append_after(wide, site / "ntdmc.csv.gz", wide_head);
        append_after(long_table, site / "long.csv.gz", long_head);
        elimination.append(rows_after(site / "elimination.csv", kEliminationHeader));
        years.append(rows_after(site / "elimination_years.csv", kYearsHeader));
    }
    // Committed only after the last site, so a damaged table of any site throws before one of the
    // combined tables is committed.
    wide.commit();
    long_table.commit();
    elimination.commit();
    years.commit();
    status.commit();
    if (not_done.empty()) return 0;
    std::fprintf(messages, "%zu of %zu sites done; the tables of %s hold those; not done:\n", done,
                 marker.sites.size(), dir.c_str());
    for (const std::string& line : not_done) std::fprintf(messages, "  %s\n", line.c_str());
    std::fflush(messages);
    // The tables are already written at this point; the 1 only tells the caller that they are not
    // complete.
    return 1;
}

}  // namespace kes
