/*
 * Runs a calibration as rounds of separately started tasks, with the folder's files as the state
 * carried from one process to the next. Preparing writes the input copies, a round file with the
 * particles' seeds and prior values, and a list with one command per batch. A task reads its slice
 * of the round file, runs those particles and writes a batch file. The next step rebuilds the
 * calibrator from the folder's copies, feeds it the batch files round by round, and then either
 * writes another round with its list or writes the result and removes the round files. This works
 * only if the rebuilt calibrator draws the same particles again, which is checked against each
 * round file before its results are used.
 */
#include "calibration/calibration_tasks.h"

#include <charconv>
#include <system_error>

#include "calibration/calibration_folder.h"
#include "ensemble/task_list.h"
#include "input/input_file.h"
#include "system/csv.h"
#include "system/fatal.h"
#include "system/staged_output.h"
#include "system/workers.h"
#include "tables/long_rows.h"

namespace kes {

namespace fs = std::filesystem;

namespace {

std::string round_name(std::size_t round) { return "round_" + std::to_string(round); }

fs::path round_file(const fs::path& dir, std::size_t round) {
    return dir / (round_name(round) + ".csv");
}

// Round 2 has its particles in round_2.csv and its results beside it in round_2/, as batch_0.csv,
// batch_1.csv and so on. The task that writes a result and the step that reads it both get the
// path here.
fs::path batch_file(const fs::path& dir, std::size_t round, std::size_t batch) {
    return dir / round_name(round) / ("batch_" + std::to_string(batch) + ".csv");
}

// Rounds up, so the last batch may be short: 10 particles at 4 a task give (10 + 3) / 4 = 3
// batches, of 4, 4 and 2. per_task must be at least 1; no particles give no batches.
std::size_t batches_of(std::size_t particles, std::size_t per_task) {
    return (particles + per_task - 1) / per_task;
}

// The number must fill the whole text: "12x", " 5", "+5", an empty text and a number too large for
// long long all fail. A minus sign is accepted, so callers check the range themselves.
bool parse_whole(const std::string& text, long long& value) {
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    return r.ec == std::errc() && r.ptr == text.data() + text.size() && !text.empty();
}

// A CSV file's rows, each with its line, the header checked against `header`
// (its first columns, or all when `exact`).
struct Rows {
    std::vector<std::string> header;
    std::vector<std::pair<int, std::vector<std::string>>> rows;
};

// A row must have as many fields as the file's own header, so callers can index a row by any
// header column without a further check. A file with a header alone gives no rows; one without any
// line throws.
Rows read_rows(const fs::path& path, const std::vector<std::string>& header, bool exact) {
    Rows out;
    InputFile file(path.string());
    std::string line;
    std::vector<std::string> fields;
    while (file.read_line(line)) {
        const std::string at = path.string() + ":" + std::to_string(file.line_number()) + ": ";
        if (!split_csv_line(line, fields)) throw Fatal(at + "a quote is left open\n");
        if (file.line_number() == 1) {
            // The size is tested first because std::equal reads header.size() fields from the
            // line.
            if (fields.size() < header.size() || (exact && fields.size() != header.size()) ||
                !std::equal(header.begin(), header.end(), fields.begin()))
                throw Fatal(at + "is not the header kesmodel writes there\n");
            out.header = fields;
            continue;
        }
        if (fields.size() != out.header.size())
            throw Fatal(at + std::to_string(fields.size()) + " fields, where the header has " +
                        std::to_string(out.header.size()) + " columns\n");
        out.rows.emplace_back(file.line_number(), fields);
    }
    if (out.header.empty()) throw Fatal(path.string() + ": is empty\n");
    return out;
}

// Both bounds are allowed values. The file and line are passed in only for the message.
long long whole_of(const fs::path& path, int line, const std::string& text, long long low,
                   long long high) {
    long long v = 0;
    if (!parse_whole(text, v) || v < low || v > high)
        throw Fatal(path.string() + ":" + std::to_string(line) + ": \"" + text +
                    "\" is not a number kesmodel writes there\n");
    return v;
}

// What a later process needs from the marker to go on with the calibration: the batch size and the
// settings the calibrator was first built with.
struct TaskSetup {
    CalibrationMarker marker;
    std::size_t task_particles = 0;
    CalibrationSettings settings;
};

// Throws unless the marker describes a calibration prepared as a task list, so callers also use it
// as a check of the folder.
TaskSetup task_setup(const fs::path& dir) {
    TaskSetup t;
    t.marker = read_calibration_marker(dir);
    const auto whole = [&](const char* key) {
        long long v = 0;
        if (!parse_whole(t.marker.value(key), v) || v < 0)
            throw Fatal(t.marker.path + ": \"" + key + " " + t.marker.value(key) +
                        "\" is not a line kesmodel writes\n");
        return v;
    };
    // Looked up directly rather than through value(), so that a calibration prepared without a
    // task list gets a message saying so.
    const auto it = t.marker.values.find("task_particles");
    if (it == t.marker.values.end())
        throw Fatal(t.marker.path + ": the calibration of " + dir.string() +
                    " was not prepared as a task list (kesmodel --calibrate ... --task-list)\n");
    // At least 1, because batches_of divides by it.
    t.task_particles = static_cast<std::size_t>(std::max(1LL, whole("task_particles")));
    t.settings.seed = whole("seed");
    t.settings.particles = static_cast<std::size_t>(whole("particles"));
    t.settings.budget = static_cast<std::size_t>(whole("budget"));
    const std::string& ess = t.marker.value("target_ess");
    const auto r = std::from_chars(ess.data(), ess.data() + ess.size(), t.settings.target_ess);
    if (r.ec != std::errc() || r.ptr != ess.data() + ess.size())
        throw Fatal(t.marker.path + ": \"target_ess " + ess + "\" is not a line kesmodel writes\n");
    return t;
}

// DIR/round_<t>.csv of the round due, and DIR/tasks.txt of its batches.
void write_round(const fs::path& dir, const Calibrator& c, std::size_t task_particles,
                 const std::string& program) {
    const Calibration& cal = c.calibration();
    std::string text = "particle,seed";
    for (const Prior& p : cal.priors) text += "," + csv_field(p.name);
    text += "\n";
    // Particles are numbered through the whole calibration, not from 0 in each round: a round with
    // first() 500 and count() 200 writes 500 to 699, and the same number indexes seeds and values.
    for (std::size_t i = c.first(); i < c.first() + c.count(); ++i) {
        text += std::to_string(i) + "," + std::to_string(cal.seeds[i]);
        for (const Override& o : cal.values[i]) text += "," + csv_field(o.value);
        text += "\n";
    }
    // The presence of this file is how next_calibration_round knows that the round was already
    // handed out.
    write_whole_file(round_file(dir, c.round()).string(), text);
    std::string tasks;
    for (std::size_t b = 0; b < batches_of(c.count(), task_particles); ++b) {
        // One command a line, the batch number counting from 0. Each task runs with a single job,
        // as the tasks themselves are what runs in parallel.
        const std::string line = shell_quote(program) + " --calibration-task " +
                                 shell_quote(dir.string()) + " " + std::to_string(c.round()) + " " +
                                 std::to_string(b) + " --jobs 1";
        // Quoting would keep a line end intact for a shell, but the list is read one line per
        // task, so the command would be cut in two.
        if (line.find_first_of("\r\n") != std::string::npos)
            throw Fatal("the folder " + dir.string() +
                        " holds a line end, which no line of a task list can carry\n");
        tasks += line + "\n";
    }
    write_whole_file((dir / "tasks.txt").string(), tasks);
}

void say_tasks(std::FILE* progress, const fs::path& dir, const Calibrator& c,
               std::size_t task_particles) {
    if (progress == nullptr) return;
    std::fprintf(progress,
                 "round %zu: %zu particles in %zu tasks in %s/tasks.txt: run them (parallel < "
                 "tasks.txt, or a job array of that many tasks), then kesmodel --calibrate-next "
                 "%s\n",
                 c.round(), c.count(), batches_of(c.count(), task_particles), dir.c_str(),
                 dir.c_str());
    std::fflush(progress);
}

// The results of the round due from its batch files, checked against the
// round's particles.
std::vector<ParticleRun> read_round_results(const fs::path& dir, const Calibrator& c,
                                            std::size_t task_particles) {
    const std::size_t n = c.count(), first = c.first();
    const std::size_t groups = c.calibration().data.groups.size();
    std::vector<std::string> missing;
    for (std::size_t b = 0; b < batches_of(n, task_particles); ++b)
        if (!fs::exists(batch_file(dir, c.round(), b)))
            missing.push_back(batch_file(dir, c.round(), b).filename().string());
    // All batches are looked for before any is read, so one message covers the whole round. It
    // names at most five: with 7 missing it lists five and then "...".
    if (!missing.empty()) {
        std::string list;
        for (std::size_t k = 0; k < missing.size() && k < 5; ++k)
            list += (list.empty() ? "" : ", ") + missing[k];
        if (missing.size() > 5) list += ", ...";
        throw Fatal("the tasks of round " + std::to_string(c.round()) + " of " + dir.string() +
                    " have not all run: " + std::to_string(missing.size()) + " of " +
                    std::to_string(batches_of(n, task_particles)) + " results are missing (" +
                    (dir / round_name(c.round())).string() + "/ lacks " + list +
                    "); run those lines of tasks.txt again\n");
    }
    // Indexed by place in the round: results[k] belongs to particle first + k.
    std::vector<ParticleRun> results(n);
    for (std::size_t b = 0; b < batches_of(n, task_particles); ++b) {
        const fs::path path = batch_file(dir, c.round(), b);
        const Rows rows = read_rows(
            path, {"particle", "group", "examined", "mf_positive", "carriers", "prevalence"}, true);
        // The same slice the task took: with n = 10 and 4 a task, batch 2 covers places 8 and 9,
        // since min(10, 12) is 10. With 3 groups its file must hold 6 rows.
        const std::size_t from = b * task_particles;
        const std::size_t to = std::min(n, from + task_particles);
        // With the count settled here, the loops below can step r through the rows without testing
        // for the end.
        if (rows.rows.size() != (to - from) * groups)
            throw Fatal(path.string() + ": holds " + std::to_string(rows.rows.size()) +
                        " rows, not the " + std::to_string((to - from) * groups) +
                        " of its particles' groups\n");
        std::size_t r = 0;
        for (std::size_t k = from; k < to; ++k) {
            results[k].groups.resize(groups);
            for (std::size_t g = 0; g < groups; ++g, ++r) {
                const auto& [line, f] = rows.rows[r];
                const auto at = [&, line = line](const std::string& text, long long low,
                                                 long long high) {
                    return whole_of(path, line, text, low, high);
                };
                // Rows must come particle by particle and, within a particle, group by group, as
                // run_calibration_task writes them. A batch file copied from another place is
                // caught here by its particle numbers.
                if (static_cast<std::size_t>(at(f[0], 0, 1LL << 40)) != first + k ||
                    static_cast<std::size_t>(at(f[1], 0, 1LL << 40)) != g)
                    throw Fatal(path.string() + ":" + std::to_string(line) +
                                ": not the row of particle " + std::to_string(first + k) +
                                ", group " + std::to_string(g) + "\n");
                SimulatedGroup& s = results[k].groups[g];
                s.examined = static_cast<std::int32_t>(at(f[2], 0, 2147483647));
                // examined is read first because it is the upper bound of both counts.
                s.mf_positive = static_cast<std::int32_t>(at(f[3], 0, s.examined));
                s.carriers = static_cast<std::int32_t>(at(f[4], 0, s.examined));
                const auto res =
                    std::from_chars(f[5].data(), f[5].data() + f[5].size(), s.prevalence);
                // The range is tested in the negated form so that "nan", which from_chars accepts,
                // is refused too.
                if (res.ec != std::errc() || res.ptr != f[5].data() + f[5].size() ||
                    !(s.prevalence >= 0.0 && s.prevalence <= 1.0))
                    throw Fatal(path.string() + ":" + std::to_string(line) + ": \"" + f[5] +
                                "\" is not a prevalence kesmodel writes there\n");
            }
        }
    }
    return results;
}

// The round file of the round due holds its particles as drawn again here:
// the results read are of these particles.
void check_round_file(const fs::path& dir, const Calibrator& c) {
    const fs::path path = round_file(dir, c.round());
    const Rows rows = read_rows(path, {"particle", "seed"}, false);
    const Calibration& cal = c.calibration();
    // The comparison is of text, field by field, and stops at the first difference. That is exact
    // because write_round writes the same strings.
    bool same = rows.rows.size() == c.count();
    for (std::size_t k = 0; same && k < rows.rows.size(); ++k) {
        const std::vector<std::string>& f = rows.rows[k].second;
        const std::size_t i = c.first() + k;
        // The field count is compared before the loop below indexes the prior values, which start
        // at column 2.
        same = f[0] == std::to_string(i) && f[1] == std::to_string(cal.seeds[i]) &&
               f.size() == 2 + cal.values[i].size();
        for (std::size_t v = 0; same && v < cal.values[i].size(); ++v)
            same = f[2 + v] == cal.values[i][v].value;
    }
    if (!same)
        throw Fatal(path.string() + ": its particles are not those of round " +
                    std::to_string(c.round()) + " of the calibration in " + dir.string() +
                    " (the folder's inputs or results were changed); prepare it again with "
                    "--force\n");
}

// Goes up from round 0 until neither a round file nor a round directory of that number is found.
// Errors are ignored, so what cannot be removed stays without failing the finished calibration.
void remove_rounds(const fs::path& dir) {
    std::error_code ec;
    for (std::size_t t = 0;
         fs::exists(round_file(dir, t), ec) || fs::exists(dir / round_name(t), ec); ++t) {
        fs::remove(round_file(dir, t), ec);
        // symlink_status does not follow links, so a link in the directory's place is not entered.
        // Only batch_ files are deleted; a directory that holds anything else is not empty and
        // therefore stays.
        if (fs::is_directory(fs::symlink_status(dir / round_name(t), ec))) {
            for (const fs::directory_entry& e : fs::directory_iterator(dir / round_name(t), ec))
                if (e.path().filename().string().starts_with("batch_")) fs::remove(e.path(), ec);
            fs::remove(dir / round_name(t), ec);
        }
    }
    fs::remove(dir / "tasks.txt", ec);
}

}  // namespace

// The inputs are read before the folder is touched, so an error in them leaves an existing folder
// as it was. The batch size goes into the marker, from which the tasks and the next step later
// take it to cut the round into the same slices.
void prepare_calibration_tasks(const CalibrationRequest& request, std::size_t task_particles,
                               const std::string& program, std::FILE* progress) {
    CalibrationInputs in = read_calibration_inputs(request);
    const std::size_t per_task = std::max<std::size_t>(1, task_particles);
    CalibrationFolder folder =
        prepare_calibration_folder(calibration_folder(request), request.force, in.run,
                                   CalibrationHead{request.data_file, request.settings, per_task});
    // Must come before the calibrator is built, which moves the run, data and priors out of `in`.
    write_calibration_inputs(folder, in.run, in.data, in.prior_bytes);
    const Calibrator c(std::move(in.run), std::move(in.data), std::move(in.priors),
                       request.settings);
    write_round(folder.dir, c, per_task, program);
    say_tasks(progress, folder.dir, c, per_task);
}

// Runs one batch of a round and leaves its results in the batch file. Everything comes from the
// folder, so the command needs only the folder, the round and the batch number.
void run_calibration_task(const fs::path& given, std::size_t round, std::size_t batch,
                          unsigned jobs) {
    const fs::path dir = fs::absolute(given).lexically_normal();
    TaskSetup setup = task_setup(dir);
    FolderLock lock;
    // Taken as shared so that tasks of the list can run side by side, while next_calibration_round
    // takes the folder alone.
    const std::string holder = lock.take(dir, FolderUse::shared);
    if (!holder.empty())
        throw Fatal("the calibration folder " + dir.string() + " is in use by " + holder +
                    "; a task of its list runs only when that has ended\n");
    // Read again under the lock: the first reading only established that this is a task
    // calibration's folder, and the marker may have been replaced before the lock was held.
    setup = task_setup(dir);
    const CalibrationRun run = calibration_run_of(dir, setup.marker);
    const SurveyData data = read_survey_data((dir / "data.csv").string());
    const fs::path path = round_file(dir, round);
    if (!fs::exists(path))
        throw Fatal(path.string() + " does not exist: round " + std::to_string(round) +
                    " of the calibration in " + dir.string() + " is not due\n");
    const Rows rows = read_rows(path, {"particle", "seed"}, false);
    // With 4 particles a task, batch 2 starts at row 8. A round of 10 rows has batches 0 to 2, so
    // batch 3 would start at 12 and is refused.
    const std::size_t from = batch * setup.task_particles;
    if (from >= rows.rows.size())
        throw Fatal(path.string() + ": round " + std::to_string(round) + " has " +
                    std::to_string(batches_of(rows.rows.size(), setup.task_particles)) +
                    " batches, not a batch " + std::to_string(batch) + "\n");
    const std::size_t to = std::min(rows.rows.size(), from + setup.task_particles);
    std::vector<std::vector<Override>> values;
    std::vector<std::int32_t> seeds;
    for (std::size_t k = from; k < to; ++k) {
        const auto& [line, f] = rows.rows[k];
        std::vector<Override> set;
        // The columns after particle and seed are the prior fields, named by the header. Each
        // value carries its file, line and column as its source.
        for (std::size_t c = 2; c < rows.header.size(); ++c)
            set.push_back(
                {rows.header[c], f[c],
                 path.string() + ":" + std::to_string(line) + " (" + rows.header[c] + ")"});
        values.push_back(std::move(set));
        seeds.push_back(
            static_cast<std::int32_t>(whole_of(path, line, f[1], -2147483648LL, 2147483647LL)));
    }
    // Only the first row's particle number is read; the results below are numbered on from it, as
    // write_round numbers its rows without gaps.
    const std::size_t first = static_cast<std::size_t>(
        whole_of(path, rows.rows[from].first, rows.rows[from].second[0], 0, 1LL << 40));
    const std::vector<ParticleRun> results =
        run_particles(run, data, values, seeds, first, bounded_workers(jobs, values.size()),
                      nullptr, "batch " + std::to_string(batch));
    // The columns and the row order are those read_round_results insists on. real_text keeps the
    // prevalence exact, so the replay works with the same double that was simulated here.
    std::string text = "particle,group,examined,mf_positive,carriers,prevalence\n";
    for (std::size_t k = 0; k < results.size(); ++k)
        for (std::size_t g = 0; g < results[k].groups.size(); ++g) {
            const SimulatedGroup& s = results[k].groups[g];
            text += std::to_string(first + k) + "," + std::to_string(g) + "," +
                    std::to_string(s.examined) + "," + std::to_string(s.mf_positive) + "," +
                    std::to_string(s.carriers) + "," + real_text(s.prevalence) + "\n";
        }
    std::error_code ec;
    // Tasks running at once may all come here; a directory that already exists is not an error to
    // create_directory.
    fs::create_directory(dir / round_name(round), ec);
    // Written after the whole batch has run, because the file's presence counts as the task being
    // done.
    write_whole_file(batch_file(dir, round, batch).string(), text);
}

// Returns false when it has written another round for the tasks to run, true when the calibration
// is complete and written. With round files for rounds 0 and 1, it takes in the results of both
// and then either hands out round 2 or finishes.
bool next_calibration_round(const fs::path& given, const std::string& program,
                            std::FILE* progress) {
    const fs::path dir = fs::absolute(given).lexically_normal();
    // Called only for what it throws, so that a wrong folder is reported before a lock is tried.
    task_setup(dir);
    CalibrationFolder folder;
    folder.dir = dir;
    const std::string holder = folder.lock.take(dir, FolderUse::alone);
    if (!holder.empty())
        throw Fatal("the calibration folder " + dir.string() + " is in use by " + holder +
                    "; wait until it has ended\n");
    const TaskSetup setup = task_setup(dir);
    // A marker with an "ess" line already holds the result.
    if (setup.marker.values.count("ess") > 0)
        throw Fatal(dir.string() + ": the calibration is complete already\n");
    // The folder exists already, so its record is filled from the marker instead of by
    // prepare_calibration_folder. No result has been added yet, so the marker's whole text is the
    // head.
    folder.input_names = setup.marker.inputs;
    folder.head = setup.marker.text;
    const std::string prior_bytes = read_prior_bytes((dir / "priors.txt").string());
    // Built from the folder's copies and the marker's settings, seed included, so that it draws
    // the particles the earlier processes drew.
    Calibrator c(calibration_run_of(dir, setup.marker),
                 read_survey_data((dir / "data.csv").string()),
                 read_priors((dir / "priors.txt").string()), setup.settings);
    // The rounds that have run, replayed from their results; the last of
    // them is the one these tasks ran.
    const auto say_round = [&] {
        // Before the first results there is no round to report.
        if (progress == nullptr || c.calibration().rounds.empty()) return;
        const CalibrationRound& r = c.calibration().rounds.back();
        std::fprintf(progress,
                     "round %zu: %zu particles (%zu of at most %zu), effective sample size %.1f "
                     "of a target of %g, log evidence %.3f (+- %.3f)\n",
                     r.round, r.particles, r.total, c.budget(), r.ess, setup.settings.target_ess,
                     r.log_evidence, r.log_evidence_error);
        std::fflush(progress);
    };
    while (!c.done()) {
        // No file for the round means that the results so far call for particles not yet handed
        // out. The file is written and the process ends here, to be called again once the tasks
        // have run.
        if (!fs::exists(round_file(dir, c.round()))) {
            say_round();
            write_round(dir, c, setup.task_particles, program);
            say_tasks(progress, dir, c, setup.task_particles);
            return false;
        }
        // Checked before the results are added, since they are matched to the particles by number
        // alone and would otherwise be credited to different prior values.
        check_round_file(dir, c);
        c.add_results(read_round_results(dir, c, setup.task_particles), CalibrationRound{});
    }
    say_round();
    const Calibration result = c.take();
    // The result is written before the round files go: if writing throws, the rounds are still
    // there to be replayed.
    write_calibration_folder(folder, result, prior_bytes);
    remove_rounds(dir);
    if (progress != nullptr) {
        std::fprintf(progress, "calibration written: %s\n", dir.c_str());
        std::fflush(progress);
    }
    return true;
}

}  // namespace kes
