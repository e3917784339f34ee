/*
 * Turns a stored scenario into one of a chosen size, then replays it with tallies. write_scenario
 * edits the run-control text in memory and puts it in the target folder with the files it names;
 * count_run takes the returned run name and steps the model itself instead of calling
 * run_simulation, so it can look at the population between months. The totals land in a RunCounts,
 * whose ratios are worked out only when asked for, and format_counts prints both.
 */
#include "bench/scaling.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "input/input.h"
#include "model/month.h"
#include "model/output_file.h"
#include "model/run.h"
#include "model/setup.h"

namespace kes::bench {
namespace {

namespace fs = std::filesystem;

const fs::path kScenarios = fs::path(KES_SOURCE_DIR) / "bench/scenario";

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_text(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// The index of the data line that follows the comment line beginning with
// `comment`.
std::size_t data_line_after(const std::vector<std::string>& lines, const std::string& comment,
                            const fs::path& file) {
    // The bound stops one line early so that the index returned exists: a matching comment on the
    // very last line counts as not found. The first match wins.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
        if (lines[i].rfind(comment, 0) == 0) return i + 1;
    throw std::runtime_error(file.string() + ": no line \"" + comment + "\"");
}

std::uint64_t worms_of(const Population& pop) {
    std::uint64_t worms = 0;
    for (const Person& p : pop.persons)
        worms += pop.n_female_worms(p.id()) + pop.n_male_worms(p.id());
    return worms;
}

// A zero divisor gives 0 rather than infinity or NaN, so a run without persons still prints plain
// numbers.
double ratio(std::uint64_t a, std::uint64_t b) {
    return b == 0 ? 0.0 : static_cast<double>(a) / static_cast<double>(b);
}

}  // namespace

const std::vector<Community>& communities() {
    // Static, so the references that community() returns and the benchmarks capture stay valid
    // until the program ends.
    static const std::vector<Community> list = {
        {"light", "light", "example test biology, about 2.6 worms a person after 15-20 years"},
        {"large", "large", "heavy worm load, about 27 worms a person after 20 years"},
    };
    return list;
}

const Community& community(const std::string& name) {
    for (const Community& c : communities())
        if (c.name == name) return c;
    throw std::runtime_error("unknown community \"" + name + "\" (light, large)");
}

std::string write_scenario(const Community& community, int persons, int years,
                           const fs::path& dir) {
    fs::create_directories(dir);
    const fs::path kif = kScenarios / (community.run + ".kif");
    std::vector<std::string> lines;
    {
        std::istringstream text(read_text(kif));
        for (std::string line; std::getline(text, line);) lines.push_back(line);
    }
    // Lines are replaced whole and none is added or removed, so the rest of the file keeps its
    // layout. A start year of 1950 with 20 years gives an end year of 1970.
    const int start_year = std::stoi(lines.at(data_line_after(lines, "/ start year", kif)));
    lines[data_line_after(lines, "/ end year", kif)] = std::to_string(start_year + years);
    lines[data_line_after(lines, "/ initial population", kif)] = std::to_string(persons);
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    write_text(dir / kif.filename(), text);
    // The parameter and drug files, named on the first two data lines.
    for (std::size_t i = 0, named = 0; i < lines.size() && named < 2; ++i) {
        // Blank lines and lines starting with '/' or '.' are not data. The whole of a remaining
        // line is taken as the file name.
        if (lines[i].empty() || lines[i][0] == '/' || lines[i][0] == '.') continue;
        write_text(dir / lines[i], read_text(kScenarios / lines[i]));
        ++named;
    }
    write_text(dir / "kes_seed.dat", read_text(kScenarios / "kes_seed.dat"));
    return community.run;
}

double RunCounts::bytes_per_person() const {
    // With nobody at the peak the divisor becomes 1, so the bytes held are reported as they are;
    // ratio alone would turn them into 0.
    return ratio(peak_person_bytes, std::max<std::uint64_t>(peak_persons, 1));
}
double RunCounts::bytes_per_worm() const {
    return ratio(peak_worm_bytes, std::max<std::uint64_t>(peak_worms, 1));
}
double RunCounts::worms_per_person() const { return ratio(worm_months, person_months); }

RunCounts count_run(const std::string& run) {
    Model m;
    const RunNames names = run_names(run);
    m.base_name = names.base_name;
    read_input(m, names.control_file);
    create_output(m.crude_file, m.base_name + ".kof", true);
    seed_random(m.random, read_seed_file());
    setup_model(m);

    RunCounts counts;
    std::uint64_t peak_bytes = 0;
    // The months as reference_month makes them (the bytes of run_months), with
    // the counts taken between months.
    for (m.clock.month = 0, m.clock.now = 0; m.clock.month <= m.run.n_months;
         ++m.clock.month, m.clock.now += 4) {
        // Taken before the month's work, so the first pass sees the population as setup_model left
        // it. The loop includes month n_months: 240 gives 241 counts.
        const std::uint64_t persons = m.population.n_persons();
        const std::uint64_t worms = worms_of(m.population);
        const std::uint64_t held_persons = m.population.person_bytes_held();
        const std::uint64_t held_worms = m.population.worm_bytes_held();
        ++counts.months;
        counts.person_months += persons;
        counts.worm_months += worms;
        // Persons and worms are judged by their sum, so all four peak figures come from the same
        // month. On a tie the earlier month stays.
        if (held_persons + held_worms > peak_bytes) {
            peak_bytes = held_persons + held_worms;
            counts.peak_persons = persons;
            counts.peak_worms = worms;
            counts.peak_person_bytes = held_persons;
            counts.peak_worm_bytes = held_worms;
        }

        reference_month(m);
    }
    end_run(m);
    // The state after the last month's work, which no person-month or worm-month above includes.
    counts.end_persons = m.population.n_persons();
    counts.end_worms = worms_of(m.population);
    return counts;
}

std::string format_counts(const RunCounts& c) {
    // Counts print in full, but ratios get the stream's default six significant digits: 2.6154321
    // becomes 2.61543.
    std::ostringstream out;
    out << "months " << c.months << "\n"
        << "person_months " << c.person_months << "\n"
        << "worm_months " << c.worm_months << "\n"
        << "worms_per_person " << c.worms_per_person() << "\n"
        << "peak_persons " << c.peak_persons << "\n"
        << "peak_worms " << c.peak_worms << "\n"
        << "peak_person_bytes " << c.peak_person_bytes << "\n"
        << "peak_worm_bytes " << c.peak_worm_bytes << "\n"
        << "bytes_per_person " << c.bytes_per_person() << "\n"
        << "bytes_per_worm " << c.bytes_per_worm() << "\n"
        << "end_persons " << c.end_persons << "\n"
        << "end_worms " << c.end_worms << "\n";
    return out.str();
}

}  // namespace kes::bench
