/*
 * Writes the folder of a sites run and reads its texts back. prepare_sites_folder puts a checked
 * SitesPlan on disk under the folder's lock and hands that lock to its caller;
 * write_sites_task_list then adds the command lines. What marker_text and record_text write as KEY
 * VALUE lines, read_sites_marker and read_site_record parse through KeyLines, so a key changed on
 * one side must change on the other. The marker also decides what a forced replacement removes,
 * which is why its site ids are checked before they become paths.
 */
#include "sites/sites_folder.h"

#include <charconv>
#include <cstdio>
#include <set>

#include "ensemble/task_list.h"
#include "input/input_file.h"
#include "sites/site_table.h"
#include "sites/site_tables.h"
#include "system/fatal.h"
#include "system/staged_output.h"
#include "system/version.h"

namespace kes {

namespace fs = std::filesystem;

namespace {

// The shortest text that reads back as the same double, such as 0.1 for 0.1, so target_ess
// survives the way through the marker unchanged. The buffer holds any double in this form, hence
// no test of r.ec.
std::string number(double v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Single settings come first, then a scenario or site line for each entry in the plan's order,
// which the reader keeps. The leading lines start with # because KeyLines skips those.
std::string marker_text(const SitesPlan& plan) {
    const SitesOptions& o = plan.options;
    std::string text =
        "# kesmodel-sites.txt: this folder holds a sites run of KESTORAN (kesmodel --sites):\n"
        "# its settings, its scenarios and its sites in the order of the table. kesmodel\n"
        "# --force replaces the files it owns: these, input/, tasks.txt, the tables and the\n"
        "# folders of the sites listed below.\n";
    text += std::string("version ") + kVersion + "\n";
    // A path with spaces needs no quoting: the reader splits at the first space and takes the rest
    // of the line as the value.
    text += "table " + o.table_file + "\n";
    text += "draws " + std::to_string(o.draws) + "\n";
    text += "particles " + std::to_string(o.particles) + "\n";
    text += "target_ess " + number(o.target_ess) + "\n";
    text += "budget " + std::to_string(o.budget) + "\n";
    text += "seed " + std::to_string(o.seed) + "\n";
    for (const std::string& s : plan.scenarios) text += "scenario " + s + "\n";
    for (const SitePlan& s : plan.sites) text += "site " + s.id + "\n";
    return text;
}

std::string record_text(const SitePlan& site) {
    std::string text = "# kesmodel-site.txt: a site of the sites run in ../..\n";
    text += "iu_id " + site.id + "\n";
    text += "line " + std::to_string(site.line) + "\n";
    text += "seed " + std::to_string(site.seed) + "\n";
    text += "parameter_file " + site.parameter_name + "\n";
    text += "drug_file " + site.drug_name + "\n";
    // Only name and value are stored. The override's origin is left out, and read_site_record
    // builds it again from the table's path and the site's line.
    for (const Override& o : site.overrides) text += "set " + o.name + "=" + o.value + "\n";
    return text;
}

// The key-value lines of a marker or record, with their line numbers.
struct KeyLines {
    std::string path;
    std::vector<std::pair<std::string, std::string>> lines;
    std::vector<int> numbers;

    explicit KeyLines(const fs::path& file) : path(file.string()) {
        InputFile in(path);
        std::string line;
        while (in.read_line(line)) {
            if (line.empty() || line[0] == '#') continue;
            // Only the first space divides: "table my sites.csv" gives the key table and the value
            // "my sites.csv". A line with no space, or with one in front, has no key and is
            // refused; a key followed by a space and nothing else has an empty value.
            const std::size_t space = line.find(' ');
            if (space == std::string::npos || space == 0)
                throw Fatal(path + ":" + std::to_string(in.line_number()) +
                            ": not a line that kesmodel writes (KEY VALUE)\n");
            lines.emplace_back(line.substr(0, space), line.substr(space + 1));
            numbers.push_back(in.line_number());
        }
    }
    // Finds the first line with the key, so it suits keys that occur once. For site, scenario and
    // set, which repeat, callers walk `lines` themselves. The reference points into this object
    // and must not outlive it.
    const std::string& value(const std::string& key) const {
        for (const auto& [k, v] : lines)
            if (k == key) return v;
        throw Fatal(path + ": no line " + key + "; the file is not as kesmodel writes it\n");
    }
    // T sets the range as well as the type. from_chars takes no minus sign for an unsigned T and
    // reports overflow, so -5 draws or a 32-bit seed of 3000000000 is refused, as is "12x", where
    // text is left over.
    template <typename T>
    T whole(const std::string& key) const {
        const std::string& text = value(key);
        T v{};
        const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
        if (r.ec != std::errc() || r.ptr != text.data() + text.size())
            throw Fatal(path + ": the " + key + " \"" + text + "\" is not a whole number\n");
        return v;
    }
};

// A part of the folder that is a symbolic link, which is never followed.
void refuse_link(const fs::path& path) {
    // symlink_status looks at the path itself and not at a link's target. With the error code a
    // missing path is no exception and no link, so parts that are yet to be made pass.
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(path, ec)))
        throw Fatal(path.string() +
                    " is a symbolic link; the parts of a sites folder are never reached "
                    "through one\n");
}

// Makes missing parents too, so asking for a site's input/ also makes the site's own folder. A
// folder that is already there is no error.
void make_folder(const fs::path& path) {
    refuse_link(path);
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) throw Fatal("cannot create the folder " + path.string() + ": " + ec.message() + "\n");
}

// The files and folders of the folder's sites run that --force replaces.
std::vector<fs::path> own_parts(const fs::path& dir, const SitesMarker& marker) {
    std::vector<fs::path> parts = {dir / kSitesMarker, dir / "tasks.txt", dir / "input",
                                   dir / "slurm-logs"};
    for (const char* table : kSiteTableFiles) parts.push_back(dir / table);
    // The sites come from the marker found in the folder, not from the new plan, so sites dropped
    // from the table since are removed as well. Folders under sites/ that the marker does not list
    // are left alone.
    for (const std::string& id : marker.sites) parts.push_back(marker.site_dir(id));
    return parts;
}

void replace_earlier(const fs::path& dir) {
    // Read before anything goes, because the marker is itself one of the parts removed and is the
    // only list of the earlier sites.
    const SitesMarker earlier = read_sites_marker(dir);
    const std::vector<fs::path> parts = own_parts(dir, earlier);
    // Every part is checked before the first one is removed, so a refusal leaves the earlier run
    // whole. The sites folder is checked too: it is not a part itself, but the site folders are
    // reached through it.
    for (const fs::path& p : parts) refuse_link(p);
    refuse_link(dir / "sites");
    for (const fs::path& p : parts) {
        std::error_code ec;
        fs::remove_all(p, ec);  // links inside are removed, never followed
        if (ec) throw Fatal("cannot remove " + p.string() + ": " + ec.message() + "\n");
    }
    std::error_code ec;
    // Goes only when empty, which keeps folders the marker did not list. An error here is ignored,
    // since the new run makes or reuses the folder anyway.
    if (fs::is_empty(dir / "sites", ec)) fs::remove(dir / "sites", ec);
    // What writers killed meanwhile left of the folder's own files.
    std::vector<std::string> own;
    for (const char* table : kSiteTableFiles) own.push_back((dir / table).string());
    own.push_back((dir / "tasks.txt").string());
    remove_stale_partials(own);
}

}  // namespace

SitesMarker read_sites_marker(const fs::path& dir) {
    SitesMarker m;
    m.dir = dir;
    const fs::path file = dir / kSitesMarker;
    std::error_code ec;
    // Tested ahead of KeyLines so that a wrong folder gets a message about the folder, not one
    // about a file that cannot be read.
    if (!fs::exists(file, ec))
        throw Fatal(dir.string() + " is not a sites folder: it has no " + kSitesMarker + "\n");
    refuse_link(file);
    const KeyLines lines(file);
    m.version = lines.value("version");
    m.table = lines.value("table");
    m.draws = lines.whole<std::size_t>("draws");
    m.particles = lines.whole<std::size_t>("particles");
    m.budget = lines.whole<std::size_t>("budget");
    m.seed = lines.whole<std::int64_t>("seed");
    const std::string& ess = lines.value("target_ess");
    const auto r = std::from_chars(ess.data(), ess.data() + ess.size(), m.target_ess);
    if (r.ec != std::errc() || r.ptr != ess.data() + ess.size())
        throw Fatal(file.string() + ": the target_ess \"" + ess + "\" is not a number\n");
    std::set<std::string> ids;
    // Walks by index because numbers[k] holds the file line of lines[k], which differs from k once
    // comment or blank lines were skipped. Keys other than scenario and site are passed over here.
    for (std::size_t k = 0; k < lines.lines.size(); ++k) {
        const auto& [key, value] = lines.lines[k];
        const std::string at = file.string() + ":" + std::to_string(lines.numbers[k]) + ": ";
        if (key == "scenario") m.scenarios.push_back(value);
        if (key != "site") continue;
        // The id becomes a folder name in site_dir, and --force removes that folder with all it
        // holds, so text that is no site id must stop here.
        if (!valid_site_id(value)) throw Fatal(at + "\"" + value + "\" is not a site's id\n");
        if (!ids.insert(value).second) throw Fatal(at + "the site " + value + " is listed twice\n");
        m.sites.push_back(value);
    }
    return m;
}

SiteRecord read_site_record(const SitesMarker& marker, const std::string& id) {
    const fs::path file = marker.site_dir(id) / kSiteRecord;
    refuse_link(marker.site_dir(id));
    refuse_link(file);
    const KeyLines lines(file);
    SiteRecord r;
    r.id = lines.value("iu_id");
    // Catches a record copied or moved from another site's folder, whose seed and values would
    // otherwise be used under this id.
    if (r.id != id)
        throw Fatal(file.string() + ": the record is of the site " + r.id + ", not of " + id +
                    "\n");
    r.line = lines.whole<int>("line");
    r.seed = lines.whole<std::int32_t>("seed");
    r.parameter_name = lines.value("parameter_file");
    r.drug_name = lines.value("drug_file");
    for (const auto& [key, value] : lines.lines) {
        if (key != "set") continue;
        Override o = parse_set_option(value);
        o.origin = marker.table + ":" + std::to_string(r.line) + " (" + o.name + ")";
        r.overrides.push_back(std::move(o));
    }
    return r;
}

FolderLock lock_sites_folder(const fs::path& dir, FolderUse use, const std::string& advice) {
    FolderLock lock;
    // An empty holder means the lock was taken; otherwise it names who has it, and the caller's
    // advice ends the message.
    const std::string holder = lock.take(dir, use);
    if (!holder.empty())
        throw Fatal("the sites folder " + dir.string() + " is in use by " + holder + "; " + advice +
                    "\n");
    // A folder that cannot be guarded is no reason to stop: the run goes on after a warning on
    // standard error.
    if (!lock.unguarded().empty()) {
        std::fprintf(stderr, "%s; nothing keeps another run out of %s meanwhile\n",
                     lock.unguarded().c_str(), dir.c_str());
        std::fflush(stderr);
    }
    return lock;
}

FolderLock prepare_sites_folder(const SitesPlan& plan, bool force) {
    const fs::path& dir = plan.dir;
    std::error_code ec;
    if (fs::exists(dir, ec) && !fs::is_directory(dir, ec))
        throw Fatal(dir.string() + " exists and is not a folder\n");
    make_folder(dir);
    // A folder of other files is refused before a lock file goes into it.
    const auto holds_anything = [&] {
        // The lock file does not count, so a folder in which nothing else is left passes as empty
        // and needs no --force.
        for (const auto& e : fs::directory_iterator(dir, ec))
            if (e.path().filename() != FolderLock::kFileName) return true;
        return false;
    };
    const bool marked = fs::exists(dir / kSitesMarker, ec);
    // Without --force any content is refused; with it, the marker is still required. A folder
    // holding just notes.txt is thus refused either way.
    if (holds_anything()) {
        if (!force)
            throw Fatal("the folder " + dir.string() +
                        " already holds files; give another --out, or --force to replace the "
                        "sites run in it\n");
        if (!marked)
            throw Fatal("the folder " + dir.string() + " is not a sites folder (it has no " +
                        kSitesMarker + "); --force replaces only a sites run\n");
    }
    // Taken alone before anything is removed or written, so a task of an earlier run that still
    // holds the folder makes this throw with its files untouched.
    FolderLock lock =
        lock_sites_folder(dir, FolderUse::alone, "wait until it has ended, or give another --out");
    if (holds_anything()) replace_earlier(dir);

    // The marker first: from now on the folder is this run's, and --force can
    // replace whatever of it a failure leaves.
    write_whole_file((dir / kSitesMarker).string(), marker_text(plan));
    make_folder(dir / "input");
    // The copies come from the bytes kept while planning, not from a second reading, so the folder
    // holds what was checked even if the user's files have changed since.
    write_whole_file((dir / "input" / "sites.csv").string(), plan.table_bytes);
    write_whole_file((dir / "input" / "scenarios.csv").string(), plan.scenario_bytes);
    // Without --prior there is no common file to keep; each site's priors are in its own input/.
    if (!plan.options.prior_file.empty())
        write_whole_file((dir / "input" / "priors.txt").string(), plan.prior_bytes);
    make_folder(dir / "sites");
    for (const SitePlan& site : plan.sites) {
        const fs::path site_dir = dir / "sites" / site.id;
        make_folder(site_dir / "input");
        for (const InputBytes& file : site.inputs)
            write_whole_file((site_dir / "input" / file.path).string(), file.bytes);
        write_whole_file((site_dir / kSiteRecord).string(), record_text(site));
    }
    return lock;
}

void write_sites_task_list(const SitesPlan& plan, const std::string& program) {
    // Each command must stay on one line. Quoting does not help against a line end inside a path,
    // which would split the command in two.
    for (const std::string& part : {program, plan.dir.string()})
        if (part.find_first_of("\r\n") != std::string::npos)
            throw Fatal("the path \"" + part +
                        "\" holds a line end; a task list cannot carry it\n");
    std::string text;
    // Paths and ids are quoted for the shell, and the -- sets the id apart from the options before
    // it.
    for (const SitePlan& site : plan.sites)
        text += shell_quote(program) + " --site-of " + shell_quote(plan.dir.string()) + " -- " +
                shell_quote(site.id) + "\n";
    write_whole_file((plan.dir / "tasks.txt").string(), text);
}

}  // namespace kes
