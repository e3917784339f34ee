/*
 * Prepares, writes and reads back the folder of a calibration. Preparing takes the folder's lock,
 * clears an old calibration if forced, and writes a marker that holds only the settings; writing
 * adds the input copies and the tables and last replaces the marker by one with the summary lines.
 * That order is what tells a finished folder from an unfinished one: reading asks for the summary
 * lines and fails where they are absent. The lines and columns built by the text functions here
 * are the ones the parsers further down expect, so the two sides have to change together.
 */
#include "calibration/calibration_folder.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "calibration/calibration.h"
#include "ensemble/folder.h"
#include "input/input_file.h"
#include "model/model_options.h"
#include "system/csv.h"
#include "system/fatal.h"
#include "system/staged_output.h"
#include "system/version.h"
#include "tables/long_rows.h"

namespace kes {

namespace fs = std::filesystem;

namespace {

// parse_marker compares the first line with this text exactly, so a change here makes it refuse
// the folders written before.
constexpr const char* kMarkerFirstLine = "kesmodel calibration";
// The folder's own files besides the marker and the copies in input/.
constexpr const char* kOwnFiles[] = {"posterior.csv", "fit.csv",    "rounds.csv",
                                     "data.csv",      "priors.txt", "tasks.txt"};

// Matches temporary files left by an interrupted write, such as "fit.csv.17.partial" for
// "fit.csv".
bool is_partial_of(const std::string& name, const std::string& own) {
    return name.starts_with(own + ".") && name.ends_with(".partial");
}

// <prefix><digits>.csv (or a temporary file of one), or with `folder` the
// folder <prefix><digits>: a task list's round files and its batches' results.
bool numbered_entry(const std::string& name, const std::string& prefix, bool folder) {
    // With the prefix "round_", "round_12.csv" counts as a file and "round_12" as a folder, while
    // "round_.csv" has no digits and "round_12.txt" has the wrong ending, so both are left alone.
    if (!name.starts_with(prefix)) return false;
    std::size_t end = prefix.size();
    while (end < name.size() && name[end] >= '0' && name[end] <= '9') ++end;
    if (end == prefix.size()) return false;
    const std::string rest = name.substr(end);
    if (folder) return rest.empty();
    return rest == ".csv" || (rest.starts_with(".csv.") && rest.ends_with(".partial"));
}

bool is_link(const fs::path& path) {
    std::error_code ec;
    // symlink_status looks at the entry itself, where status would follow the link and report its
    // target. A path that does not exist is no link.
    return fs::is_symlink(fs::symlink_status(path, ec));
}

// The batches' results in a round's folder, and the folder when that
// empties it; nothing through a link.
void remove_batches(const fs::path& folder) {
    std::error_code ec;
    if (is_link(folder) || !fs::is_directory(fs::symlink_status(folder, ec))) return;
    // Only batch files go, so a folder that holds anything else is not empty afterwards and stays.
    // Errors land in ec and are passed over, which leaves the entry where it is.
    for (const fs::directory_entry& e : fs::directory_iterator(folder, ec))
        if (numbered_entry(e.path().filename().string(), "batch_", false)) fs::remove(e.path(), ec);
    if (fs::is_empty(folder, ec)) fs::remove(folder, ec);
}

std::string read_bytes(const fs::path& path) {
    InputFile file(path.string());
    return file.bytes();
}

// The names of the copies of the run's files: the files' own names, a name
// taken already with its role in front (as an ensemble's input/).
std::vector<std::string> copy_names(const CalibrationRun& run) {
    // input_copy_names works on an ensemble's plan, so the run's files are put into an otherwise
    // empty one. The names come back in the order of the files, and later code pairs the two by
    // index.
    ScenarioPlan plan;
    plan.inputs = run.texts.files;
    return input_copy_names(plan);
}

// Reads a marker as lines of a key, a space and a value. Input lines are kept in order, as their
// position tells which file each copy is; the other lines go into a map.
CalibrationMarker parse_marker(const std::string& text, const std::string& path) {
    CalibrationMarker m;
    m.path = path;
    m.text = text;
    std::istringstream lines(text);
    std::string line;
    int n = 0;
    while (std::getline(lines, line)) {
        ++n;
        if (n == 1) {
            if (line != kMarkerFirstLine)
                throw Fatal(path + ":1: the first line is not \"" + kMarkerFirstLine +
                            "\"; it is not the marker kesmodel writes\n");
            continue;
        }
        if (line.empty() || line.starts_with("#")) continue;
        // Only the first space divides, so a value may hold spaces itself. A line without a space
        // is a key with an empty value.
        const std::size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        if (key == "input") {
            // The names are later joined to the input/ folder to remove or open files, so each
            // must be a plain name that cannot lead out of it.
            if (value.empty() || value == "." || value == ".." ||
                value.find('/') != std::string::npos)
                throw Fatal(path + ":" + std::to_string(n) + ": \"" + line +
                            "\" is no line of the marker\n");
            m.inputs.push_back(value);
        } else {
            // emplace keeps the first value of a repeated key. Of several "set" lines the map
            // therefore holds just the first, while the marker's text holds them all.
            m.values.emplace(key, value);
        }
    }
    if (n == 0) throw Fatal(path + ": is empty; it is not the marker kesmodel writes\n");
    return m;
}

// Builds the part of the marker that is known before any particle runs. The folder object keeps
// this text, so that the finished marker can repeat it unchanged in front of the summary.
std::string marker_head(const CalibrationRun& run, const std::vector<std::string>& inputs,
                        const CalibrationHead& head) {
    std::string text = std::string(kMarkerFirstLine) + "\n";
    text +=
        "# The calibration of this folder, as kesmodel made it. kesmodel --force replaces its "
        "files\n# (posterior.csv, fit.csv, rounds.csv, data.csv, priors.txt, the copies in "
        "input/, a task list's rounds) and nothing else.\n";
    text += std::string("version ") + kVersion + "\n";
    text += "run " + run.control_file + "\n";
    for (const std::string& name : inputs) text += "input " + name + "\n";
    for (const Override& o : run.overrides) text += "set " + o.name + "=" + o.value + "\n";
    const CalibrationSettings& s = head.settings;
    text += "data " + head.data_file + "\n";
    text += "seed " + std::to_string(s.seed) + "\n";
    text += "particles " + std::to_string(s.particles) + "\n";
    text += "target_ess " + real_text(s.target_ess) + "\n";
    text += "budget " + std::to_string(s.budget) + "\n";
    // The line is written only for a calibration split into tasks; run_calibration passes 0 and
    // gets none.
    if (head.task_particles > 0)
        text += "task_particles " + std::to_string(head.task_particles) + "\n";
    return text;
}

// Wilson's score interval of y of n at 95 % (Wilson 1927).
void wilson(double y, double n, double& low, double& high) {
    const double z = 1.959963984540054;
    const double p = y / n;
    // The interval stays useful at the ends, where the plain normal one shrinks to a point: for 0
    // of 50 the centre and the half-width are both about 0.036, giving 0 to about 0.071. n must be
    // above 0.
    const double centre = (p + z * z / (2 * n)) / (1 + z * z / n);
    const double half = z * std::sqrt(p * (1 - p) / n + z * z / (4 * n * n)) / (1 + z * z / n);
    // Rounding can carry an end slightly past 0 or 1, so both are held to the range of a share.
    low = std::max(0.0, centre - half);
    high = std::min(1.0, centre + half);
}

// The point of the weighted values below which a share q of the weight lies.
double weighted_quantile(std::vector<std::pair<double, double>>& values, double q) {
    // Sorts the caller's vector in place. The weights are taken to sum to 1: for the pairs (0.1,
    // 0.3), (0.2, 0.5), (0.4, 0.2) and q = 0.5 the running sum goes 0.3, 0.8, and the answer is
    // 0.2.
    std::sort(values.begin(), values.end());
    double cum = 0.0;
    for (const auto& [v, w] : values) {
        cum += w;
        if (cum >= q) return v;
    }
    // Reached when there are no values, or when rounding leaves the full sum just short of q; then
    // the largest value stands.
    return values.empty() ? 0.0 : values.back().first;
}

// The 2.5 % and 97.5 % points of the share a survey of n persons would find:
// the mixture over the particles of binomials of n and each particle's
// prevalence (held as in the likelihood), summed over the counts within 12
// standard deviations of each.
void predictive_interval(const std::vector<std::pair<double, double>>& prevalences, std::int32_t n,
                         double& low, double& high) {
    // One cell for each possible count, 0 to n inclusive.
    std::vector<double> mass(static_cast<std::size_t>(n) + 1, 0.0);
    const double nn = n;
    for (const auto& [p, w] : prevalences) {
        if (!(w > 0.0)) continue;
        // p must lie strictly between 0 and 1, as both logarithms below need; fit_csv passes
        // prevalences that it has clamped for this.
        const double sd = std::sqrt(nn * p * (1 - p));
        // The window saves summing counts that carry next to no mass. With n = 100 and p = 0.1 the
        // standard deviation is 3, so the counts run from 0, cut off from -27, to 47.
        const auto from =
            static_cast<std::int64_t>(std::max(0.0, std::floor(nn * p - 12 * sd - 1)));
        const auto to = static_cast<std::int64_t>(std::min(nn, std::ceil(nn * p + 12 * sd + 1)));
        for (std::int64_t y = from; y <= to; ++y) {
            const double yy = static_cast<double>(y);
            // The binomial probability is built from logarithms, since the factorials of a large
            // survey would overflow a double.
            const double log_pmf = std::lgamma(nn + 1) - std::lgamma(yy + 1) -
                                   std::lgamma(nn - yy + 1) + yy * std::log(p) +
                                   (nn - yy) * std::log1p(-p);
            mass[static_cast<std::size_t>(y)] += w * std::exp(log_pmf);
        }
    }
    double total = 0.0;
    for (const double m : mass) total += m;
    double cum = 0.0;
    low = high = -1.0;
    for (std::size_t y = 0; y < mass.size(); ++y) {
        // Dividing by the total makes up for the mass outside the windows and for weights that do
        // not sum to 1.
        cum += mass[y] / total;
        // -1 marks an end not yet found, so each end takes the first count whose running sum
        // reaches its share.
        if (low < 0.0 && cum >= 0.025) low = static_cast<double>(y) / nn;
        if (high < 0.0 && cum >= 0.975) high = static_cast<double>(y) / nn;
    }
    // With no weighted particle the total is 0 and the running sum is not a number, so neither end
    // is found and the interval becomes the whole range 0 to 1.
    if (low < 0.0) low = 0.0;
    if (high < 0.0) high = 1.0;
}

std::string posterior_csv(const Calibration& c) {
    // read_calibration_folder checks these five names and takes every column after them as a
    // prior.
    std::string text = "particle,round,seed,weight,log_likelihood";
    for (const Prior& p : c.priors) text += "," + csv_field(p.name);
    text += "\n";
    const std::vector<double> w = c.sample.weights();
    for (std::size_t i = 0; i < c.sample.size(); ++i) {
        text += std::to_string(i) + "," + std::to_string(c.sample.round_of(i)) + "," +
                std::to_string(c.seeds[i]) + "," + real_text(w[i]) + "," +
                real_text(c.sample.log_likelihood(i));
        // The values stand in the order of c.priors because particle_values makes one for each
        // prior, fixed ones included, so they line up with the header.
        for (const Override& o : c.values[i]) text += "," + csv_field(o.value);
        text += "\n";
    }
    return text;
}

std::string fit_csv(const Calibration& c) {
    std::string text =
        "year,month,age_start,age_end,sex,measure,examined,positive,observed,observed_low,"
        "observed_high,simulated,simulated_low,simulated_high,predicted_low,predicted_high\n";
    const std::vector<double> w = c.sample.weights();
    for (std::size_t g = 0; g < c.data.groups.size(); ++g) {
        const SurveyGroup& group = c.data.groups[g];
        // Both lists hold prevalence and weight: simulated as the history gave it, for the
        // simulated interval, and held moved off 0 and 1, for the predicted one.
        std::vector<std::pair<double, double>> simulated, held;
        double mean = 0.0;
        for (std::size_t i = 0; i < w.size(); ++i) {
            const SimulatedGroup& s = c.groups[i][g];
            // A particle without weight adds nothing, and one with nobody examined in this group
            // has no prevalence and would divide by zero below.
            if (!(w[i] > 0.0) || s.examined == 0) continue;
            simulated.emplace_back(s.prevalence, w[i]);
            // Half a person of the simulated group is the least distance kept from 0 and 1: with
            // 200 examined, a prevalence of 0 becomes 0.0025. With one examined both bounds are
            // 0.5.
            const double half = 0.5 / s.examined;
            held.emplace_back(std::clamp(s.prevalence, half, 1.0 - half), w[i]);
            // A plain weighted sum, with no division afterwards, so it is a mean only as far as
            // the weights used sum to 1.
            mean += w[i] * s.prevalence;
        }
        double obs_low = 0, obs_high = 0, pred_low = 0, pred_high = 0;
        wilson(group.positive, group.examined, obs_low, obs_high);
        predictive_interval(held, group.examined, pred_low, pred_high);
        const double sim_low = weighted_quantile(simulated, 0.025);
        const double sim_high = weighted_quantile(simulated, 0.975);
        text += std::to_string(group.year) + "," + std::to_string(group.month) + "," +
                std::to_string(group.age_start) + "," +
                (group.age_end == kNoAgeEnd ? std::string() : std::to_string(group.age_end)) + "," +
                sex_text(group.sex) + "," + measure_text(group.measure) + "," +
                std::to_string(group.examined) + "," + std::to_string(group.positive) + "," +
                real_text(static_cast<double>(group.positive) / group.examined) + "," +
                real_text(obs_low) + "," + real_text(obs_high) + "," + real_text(mean) + "," +
                real_text(sim_low) + "," + real_text(sim_high) + "," + real_text(pred_low) + "," +
                real_text(pred_high) + "\n";
    }
    return text;
}

std::string rounds_csv(const Calibration& c) {
    std::string text =
        "round,particles,total,ess,with_weight,log_evidence,log_evidence_error,components\n";
    // The timings of a round are left out, as they differ from run to run while the other columns
    // follow from the inputs and the seed.
    for (const CalibrationRound& r : c.rounds)
        text += std::to_string(r.round) + "," + std::to_string(r.particles) + "," +
                std::to_string(r.total) + "," + real_text(r.ess) + "," +
                std::to_string(r.with_weight) + "," + real_text(r.log_evidence) + "," +
                real_text(r.log_evidence_error) + "," + std::to_string(r.components) + "\n";
    return text;
}

std::string marker_summary(const Calibration& c) {
    // Needs at least one round. The last one describes the whole sample, because its statistics
    // are taken over all particles so far.
    const CalibrationRound& last = c.rounds.back();
    std::string text;
    text += "last_survey " + year_month_text(c.data.last_month()) + "\n";
    text += "rounds " + std::to_string(c.rounds.size()) + "\n";
    text += "simulated " + std::to_string(last.total) + "\n";
    text += "ess " + real_text(last.ess) + "\n";
    text += "with_weight " + std::to_string(last.with_weight) + "\n";
    text += "log_evidence " + real_text(last.log_evidence) + "\n";
    text += "log_evidence_error " + real_text(last.log_evidence_error) + "\n";
    text += std::string("target_reached ") + (c.target_reached ? "yes" : "no") + "\n";
    return text;
}

}  // namespace

std::string real_text(double value) {
    std::string text;
    append_real(text, value);
    return text;
}

std::string read_prior_bytes(const std::string& path) { return read_bytes(path); }

// Makes the folder ready or throws, in an order that puts the refusals for a folder in use,
// without force or without a marker before the first removal.
CalibrationFolder prepare_calibration_folder(const std::string& dir_name, bool force,
                                             const CalibrationRun& run,
                                             const CalibrationHead& head) {
    CalibrationFolder folder;
    const fs::path dir = fs::absolute(dir_name).lexically_normal();
    folder.dir = dir;
    folder.input_names = copy_names(run);
    // The marker is read line by line, so a name with a line end would come back as two lines.
    for (const std::string& name : folder.input_names)
        if (name.find_first_of("\r\n") != std::string::npos)
            throw Fatal("the input file name \"" + name +
                        "\" holds a line end, which the folder's marker cannot list\n");
    std::error_code ec;
    // Tested before fs::status, which follows links and would show only the target.
    if (is_link(dir))
        throw Fatal("the folder " + dir.string() +
                    " is a symbolic link, which is not followed; give another --out\n");
    const fs::file_status st = fs::status(dir, ec);
    if (fs::exists(st) && !fs::is_directory(st))
        throw Fatal(dir.string() + " exists and is not a folder\n");
    if (!fs::exists(st)) {
        fs::create_directories(dir, ec);
        if (ec)
            throw Fatal("cannot create the folder " + dir.string() + ": " + ec.message() + "\n");
    }
    // Taken before the folder is listed, so that the listing and the removals happen under the
    // lock.
    const std::string holder = folder.lock.take(dir, FolderUse::alone);
    if (!holder.empty())
        throw Fatal("the calibration folder " + dir.string() + " is in use by " + holder +
                    "; wait until it has ended, or give another --out\n");

    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
        const std::string name = e.path().filename().string();
        // The lock's own file does not count, so a folder that holds nothing else is treated as
        // empty and needs no force.
        if (name != FolderLock::kFileName) names.push_back(name);
    }
    if (!names.empty()) {
        if (!force)
            throw Fatal("the folder " + dir.string() +
                        " already holds files; give another --out, or --force to replace the "
                        "calibration in it\n");
        const fs::path marker_path = dir / kCalibrationMarker;
        if (is_link(marker_path) || !fs::is_regular_file(fs::symlink_status(marker_path, ec)))
            throw Fatal("the folder " + dir.string() + " is not a calibration folder (it has no " +
                        kCalibrationMarker + "); --force replaces only a calibration\n");
        // Parsed before anything is removed: a marker that cannot be read throws while the old
        // files are still in place. Its input lines also say which copies may go.
        const CalibrationMarker old = parse_marker(read_bytes(marker_path), marker_path.string());
        const fs::path input = dir / "input";
        if (is_link(input))
            throw Fatal(input.string() + " is a symbolic link, which is not followed; remove it\n");
        // The old calibration's own files go (a link among them is removed
        // as a link); the marker stays until the new one replaces it.
        for (const std::string& name : names) {
            bool own = false;
            for (const char* f : kOwnFiles) own = own || name == f || is_partial_of(name, f);
            own = own || is_partial_of(name, kCalibrationMarker);
            // Names that match nothing here are kept, so files a user has added to the folder
            // survive a forced run.
            if (own) fs::remove(dir / name, ec);
            // A task list's rounds: round_<t>.csv and round_<t>/ of batch files.
            if (numbered_entry(name, "round_", false)) fs::remove(dir / name, ec);
            if (numbered_entry(name, "round_", true)) remove_batches(dir / name);
        }
        if (fs::is_directory(fs::symlink_status(input, ec))) {
            for (const fs::directory_entry& e : fs::directory_iterator(input, ec)) {
                const std::string name = e.path().filename().string();
                // Only copies that the old marker lists are removed from input/, with their
                // temporary files.
                for (const std::string& listed : old.inputs)
                    if (name == listed || is_partial_of(name, listed)) fs::remove(e.path(), ec);
            }
        }
    }
    folder.head = marker_head(run, folder.input_names, head);
    // From here the folder counts as a calibration that is not completed: the marker has its head,
    // but no "last_survey" line until write_calibration_folder adds the summary.
    write_whole_file((dir / kCalibrationMarker).string(), folder.head);
    const fs::path input = dir / "input";
    if (!fs::exists(fs::symlink_status(input, ec))) fs::create_directory(input, ec);
    if (is_link(input) || !fs::is_directory(fs::symlink_status(input, ec)))
        throw Fatal(input.string() + " is in the way of the folder of the input's copies\n");
    for (std::size_t f = 0; f < run.texts.files.size(); ++f) {
        const fs::path copy = input / folder.input_names[f];
        // The old copies are gone by now, so whatever still has one of these names belongs to
        // someone else and is not overwritten.
        if (fs::exists(fs::symlink_status(copy, ec)))
            throw Fatal(copy.string() +
                        " is in the place of a copy of the input, and is not one "
                        "of the calibration's; move it, or give another --out\n");
    }
    return folder;
}

void write_calibration_inputs(const CalibrationFolder& folder, const CalibrationRun& run,
                              const SurveyData& data, const std::string& prior_bytes) {
    const fs::path& dir = folder.dir;
    // The copies are written from the bytes held in memory, so they match what the run was read
    // from even if the files have changed since.
    for (std::size_t f = 0; f < run.texts.files.size(); ++f)
        write_whole_file((dir / "input" / folder.input_names[f]).string(),
                         run.texts.files[f].bytes);
    write_whole_file((dir / "data.csv").string(), data.bytes);
    write_whole_file((dir / "priors.txt").string(), prior_bytes);
}

void write_calibration_folder(CalibrationFolder& folder, const Calibration& c,
                              const std::string& prior_bytes) {
    const fs::path& dir = folder.dir;
    write_calibration_inputs(folder, c.run, c.data, prior_bytes);
    write_whole_file((dir / "posterior.csv").string(), posterior_csv(c));
    write_whole_file((dir / "fit.csv").string(), fit_csv(c));
    write_whole_file((dir / "rounds.csv").string(), rounds_csv(c));
    // Written last, after all tables, because the summary lines are what readers take as the sign
    // of a completed calibration.
    write_whole_file((dir / kCalibrationMarker).string(), folder.head + marker_summary(c));
}

// Looks up a line that the caller cannot do without; a key that is absent is taken to mean that
// the calibration stopped early.
const std::string& CalibrationMarker::value(const std::string& key) const {
    const auto it = values.find(key);
    if (it == values.end())
        throw Fatal(path + ": has no line \"" + key +
                    "\": the calibration was not completed (run it again with --force)\n");
    return it->second;
}

CalibrationMarker read_calibration_marker(const fs::path& dir) {
    const fs::path marker_path = dir / kCalibrationMarker;
    std::error_code ec;
    if (is_link(marker_path) || !fs::is_regular_file(fs::symlink_status(marker_path, ec)))
        throw Fatal(marker_path.string() + " does not exist: " + dir.string() +
                    " is not a calibration folder that kesmodel made\n");
    CalibrationMarker marker = parse_marker(read_bytes(marker_path), marker_path.string());
    // calibration_run_of indexes the three names without further checks, so the count is settled
    // here.
    if (marker.inputs.size() != 3)
        throw Fatal(marker_path.string() + ": lists " + std::to_string(marker.inputs.size()) +
                    " input copies, not the three of a run\n");
    return marker;
}

CalibrationRun calibration_run_of(const fs::path& dir, const CalibrationMarker& marker) {
    const fs::path input = dir / "input";
    CalibrationRun run;
    run.control_file = (input / marker.inputs[0]).string();
    // The order of the marker's input lines matters: the first is the run-control file, the other
    // two replace the files it names, so the run is read wholly from the folder's copies.
    run.texts = read_input_texts(
        run.control_file, &run.input,
        NamedFileCopies{(input / marker.inputs[1]).string(), (input / marker.inputs[2]).string()});
    // The second reading goes into a scratch input, so run.input keeps what the first one gave.
    if (run.texts.errors > 0) {
        RunInput scratch;
        InputCheck check;
        read_input(scratch, run.texts, check);
    }
    return run;
}

// Reads the marker first and the posterior after it, so an uncompleted folder fails on its marker.
// The rows are then checked strictly against the form posterior_csv writes, and the first
// departure throws with its line.
CalibrationRecord read_calibration_folder(const fs::path& dir) {
    CalibrationRecord record;
    record.dir = dir;
    const CalibrationMarker marker = read_calibration_marker(dir);
    const auto value = [&](const std::string& key) { return marker.value(key); };
    const std::string& marker_path = marker.path;
    record.version = value("version");
    record.control_file = value("run");
    YearMonth last;
    const std::string why = parse_year_month(value("last_survey"), last);
    if (!why.empty()) throw Fatal(marker_path + ": last_survey: " + why + "\n");
    record.last_month = last.absolute();

    const std::string path = (dir / "posterior.csv").string();
    InputFile file(path);
    std::string line;
    std::vector<std::string> fields;
    std::size_t columns = 0;
    while (file.read_line(line)) {
        const std::string at = path + ":" + std::to_string(file.line_number()) + ": ";
        if (!split_csv_line(line, fields)) throw Fatal(at + "a quote is left open\n");
        if (file.line_number() == 1) {
            const char* own[] = {"particle", "round", "seed", "weight", "log_likelihood"};
            // The five fixed columns and at least one prior are required, which also makes sure
            // that five fields exist before they are compared.
            if (fields.size() < 6 || !std::equal(std::begin(own), std::end(own), fields.begin()))
                throw Fatal(at + "is not the header of a posterior kesmodel writes\n");
            columns = fields.size();
            record.names.assign(fields.begin() + 5, fields.end());
            continue;
        }
        if (fields.size() != columns)
            throw Fatal(at + std::to_string(fields.size()) + " fields, where the header has " +
                        std::to_string(columns) + " columns\n");
        CalibrationRecord::Particle p;
        const auto whole = [&](const std::string& text, long long low, long long high) {
            long long v = 0;
            const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
            // The whole field must be used up, so "12x" and an empty field are refused. The range
            // is checked before the callers narrow the value, the seed to 32 bits for example.
            if (r.ec != std::errc() || r.ptr != text.data() + text.size() || v < low || v > high)
                throw Fatal(at + "\"" + text + "\" is not a number kesmodel writes there\n");
            return v;
        };
        const auto real = [&](const std::string& text) {
            double v = 0;
            // The log likelihood of a particle that cannot give the data is minus infinity, so
            // this text is accepted as a value.
            if (text == "-inf") return -std::numeric_limits<double>::infinity();
            const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
            if (r.ec != std::errc() || r.ptr != text.data() + text.size())
                throw Fatal(at + "\"" + text + "\" is not a number kesmodel writes there\n");
            return v;
        };
        p.index = static_cast<std::size_t>(whole(fields[0], 0, 1LL << 40));
        p.round = static_cast<std::size_t>(whole(fields[1], 0, 1LL << 40));
        p.seed = static_cast<std::int32_t>(whole(fields[2], -2147483648LL, 2147483647LL));
        p.weight = real(fields[3]);
        // Written with negations so that a weight that is not a number is refused too, since each
        // comparison with it is false.
        if (!(p.weight >= 0.0) || !(p.weight <= 1.0))
            throw Fatal(at + "the weight " + fields[3] + " is not between 0 and 1\n");
        p.log_likelihood = real(fields[4]);
        p.values.assign(fields.begin() + 5, fields.end());
        // Particles must be numbered 0, 1, 2 and so on without a gap, so a lost or repeated row is
        // noticed and an index equals its place in the vector.
        if (p.index != record.particles.size())
            throw Fatal(at + "particle " + fields[0] + " where particle " +
                        std::to_string(record.particles.size()) + " was due\n");
        record.particles.push_back(std::move(p));
    }
    // A file with only a header, or with no line at all, passes the loop without an error and is
    // caught here.
    if (record.particles.empty()) throw Fatal(path + ": holds no particle\n");
    return record;
}

}  // namespace kes
