/*
 * Prepares the folder an ensemble is written to, and decides which files of an earlier ensemble
 * may be removed from it. A marker file lists the ensemble's scenarios, its number of draws and
 * its input copies, and so bounds what --force deletes. prepare_folder looks at the folder, takes
 * the lock and looks again; it then lists the old files, checks that list against the new plan,
 * and only after that removes them and writes the new marker, the copies, version.txt and
 * seeds.csv. Listing and removing go through Dir, which holds an open descriptor, while new files
 * are written by path.
 */
#include "ensemble/folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "model/model_options.h"
#include "system/fatal.h"
#include "system/staged_output.h"
#include "system/version.h"
#include "tables/ensemble_folder.h"

namespace kes {

namespace fs = std::filesystem;

// `scenario` is an index into `scenarios` and is not checked, so it must be below their number.
// The kes:: is needed because the plain name would find this member instead of the free function.
std::string EnsemblePlan::draw_base(std::size_t scenario, std::size_t draw) const {
    return kes::draw_base(dir, scenarios[scenario].name, draw).string();
}

// Each scenario gets the same seeds, so draw i has the same seed in all of them.
EnsembleList EnsemblePlan::list() const {
    EnsembleList list;
    for (const ScenarioPlan& s : scenarios) list.scenarios.push_back({s.name, seeds});
    return list;
}

// The pointer leads into `scenarios` and holds only until that vector changes. A name that is not
// there gives nullptr, which parse_marker uses to refuse a scenario listed twice.
const EnsembleMarker::Scenario* EnsembleMarker::find(const std::string& name) const {
    for (const Scenario& s : scenarios)
        if (s.name == name) return &s;
    return nullptr;
}

// Gives one name per input, in the order of `inputs`. The marker, check_doomed and the copying in
// prepare_folder each call this, so the same scenario must give the same names every time;
// otherwise the marker would list files other than those written.
std::vector<std::string> input_copy_names(const ScenarioPlan& scenario) {
    static const char* const kRole[] = {"run_control_", "parameters_", "drugs_"};
    std::vector<std::string> names;
    std::set<std::string> taken;
    for (std::size_t f = 0; f < scenario.inputs.size(); ++f) {
        std::string name = fs::path(scenario.inputs[f].path).filename().string();
        // A base name already taken gets the prefix of its position. Inputs a/x.csv, b/x.csv and
        // c/x.csv become x.csv, parameters_x.csv and drugs_x.csv: the first insert succeeds, and
        // the other two fail and take kRole[1] and kRole[2].
        if (!taken.insert(name).second) taken.insert(name = kRole[f % 3] + name);
        names.push_back(name);
    }
    return names;
}

namespace {

// Written by marker_text and demanded by parse_marker; with another text here, the markers already
// in folders would be refused.
constexpr const char* kMarkerFirstLine = "kesmodel ensemble";

// The error number is an argument because it does not always come from errno: prepare_folder
// passes the value of an error_code.
[[noreturn]] void fail(const std::string& what, int error) {
    throw Fatal(what + ": " + std::strerror(error) + "\n");
}

// A folder reached by its descriptor; its entries are opened and removed
// under it, so that no link on the way is followed.
class Dir {
public:
    // Holds no folder, so valid() is false; sub returns this for a name that does not exist.
    Dir() = default;
    Dir(int fd, fs::path path) : fd_(fd), path_(std::move(path)) {}
    // The source is set to -1, or its destructor would close the descriptor that now belongs to
    // this object.
    Dir(Dir&& o) noexcept : fd_(o.fd_), path_(std::move(o.path_)) { o.fd_ = -1; }
    Dir& operator=(Dir&& o) noexcept {
        // After the swap `o` holds the former descriptor and closes it when it is destroyed.
        std::swap(fd_, o.fd_);
        std::swap(path_, o.path_);
        return *this;
    }
    // A copy would close the same descriptor a second time.
    Dir(const Dir&) = delete;
    Dir& operator=(const Dir&) = delete;
    ~Dir() {
        if (fd_ >= 0) ::close(fd_);
    }

    static Dir open(const fs::path& path) {
        // Unlike sub, this follows a link, so the ensemble's folder itself may be given through
        // one.
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) fail("cannot open the folder " + path.string(), errno);
        return Dir(fd, path);
    }
    // The folder `name` inside, never through a link; not valid() when there
    // is none.
    Dir sub(const std::string& name) const {
        const int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            // Only a missing entry counts as none. A link or a plain file of this name fails with
            // another error and stops the work, so it is never mistaken for an absent folder.
            if (errno == ENOENT) return Dir();
            fail("cannot open the folder " + (path_ / name).string(), errno);
        }
        return Dir(fd, path_ / name);
    }
    bool valid() const { return fd_ >= 0; }
    const fs::path& path() const { return path_; }

    std::vector<std::string> names() const {
        std::vector<std::string> names;
        // closedir also closes the descriptor given to fdopendir, so it gets a duplicate and fd_
        // stays open. The duplicate shares its read position with fd_, hence the rewind below:
        // without it, a second call on the same Dir would start where the first one ended and find
        // nothing.
        const int copy = ::dup(fd_);
        DIR* d = copy < 0 ? nullptr : ::fdopendir(copy);
        if (d == nullptr) {
            // Kept before close, which may change errno.
            const int err = errno;
            if (copy >= 0) ::close(copy);
            fail("cannot read the folder " + path_.string(), err);
        }
        ::rewinddir(d);
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(d);
        // readdir promises no order; sorted, the same folder gives the same list, and a refusal
        // names the same file first.
        std::sort(names.begin(), names.end());
        return names;
    }
    // The entry's kind, not through a link; 0 when there is none.
    mode_t kind(const std::string& name) const {
        struct stat st {};
        if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return 0;
        // A link gives S_IFLNK, so it passes neither for a regular file nor for a folder in the
        // comparisons made with this result.
        return st.st_mode & S_IFMT;
    }
    bool same_file(const std::string& name, const struct stat& other) const {
        struct stat st {};
        // Device and inode together identify a file, so the seeds file is recognised under another
        // path or as a hard link. An entry that is itself a symbolic link is compared as the link,
        // since removing it would leave its target in place.
        return ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
               st.st_dev == other.st_dev && st.st_ino == other.st_ino;
    }
    // A regular file's bytes, up to `limit`; false when it is none.
    bool read(const std::string& name, std::size_t limit, std::string& bytes) const {
        bytes.clear();
        // Without O_NONBLOCK, opening a named pipe would wait for a writer. The kind is then
        // checked on the open descriptor, so the file that was checked is the file that is read.
        const int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return false;
        struct stat st {};
        bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        char buf[4096];
        // Reading goes on until the size passes the limit, which tells a file that is too long
        // from one that just fits. With a limit of 200, a file of 200 bytes is accepted; one of
        // 201 leaves 201 bytes in the string and gives false.
        while (ok && bytes.size() <= limit) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0) ok = false;
            if (n <= 0) break;
            bytes.append(buf, static_cast<std::size_t>(n));
        }
        ::close(fd);
        return ok && bytes.size() <= limit;
    }
    void remove(const std::string& name) const {
        if (::unlinkat(fd_, name.c_str(), 0) != 0 && errno != ENOENT)
            fail("cannot remove " + (path_ / name).string(), errno);
    }
    // Removes the folder `name` when it is empty.
    void remove_if_empty(const std::string& name) const {
        // A folder that still holds something may be reported as ENOTEMPTY or as EEXIST. Either
        // way it stays, with the files in it that are not the ensemble's.
        if (::unlinkat(fd_, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT &&
            errno != ENOTEMPTY && errno != EEXIST)
            fail("cannot remove the folder " + (path_ / name).string(), errno);
    }
    void make(const std::string& name) const {
        // An existing folder is accepted, because remove_doomed leaves a scenario's folder when
        // other files are in it.
        if (::mkdirat(fd_, name.c_str(), 0777) != 0 && errno != EEXIST)
            fail("cannot create the folder " + (path_ / name).string(), errno);
        // mkdirat reports EEXIST for a file or a link as well, so the kind has to be checked
        // before anything is written below this name.
        if (kind(name) != S_IFDIR)
            throw Fatal((path_ / name).string() + " is in the way of a folder of the ensemble\n");
    }

private:
    int fd_ = -1;
    fs::path path_;
};

// A temporary file of `own` (system/staged_output.h).
bool partial_of(const std::string& name, const std::string& own) {
    PartialName partial;
    return read_partial_name(name, own, partial);
}

// Temporary files count as the ensemble's own, so those left by an interrupted write are replaced
// too.
bool own_or_partial(const std::string& name, const std::string& own) {
    return name == own || partial_of(name, own);
}

// An output of draw i < `draws`, or a temporary file of one.
bool own_draw_file(const std::string& name, std::size_t draws) {
    std::size_t draw = 0;
    if (!draw_output_name(name, &draw) || draw >= draws) return false;
    // The name is rebuilt from the number and compared with each known extension, so a file that
    // merely starts like a draw's output does not count. With `draws` 10, an output of draw_9 is
    // accepted and one of draw_10 was refused above.
    const std::string base = "draw_" + std::to_string(draw);
    for (const char* ext : kDrawExtensions)
        if (own_or_partial(name, base + ext)) return true;
    return false;
}

std::string marker_path(const fs::path& dir) { return (dir / kEnsembleMarker).string(); }

// Strict on purpose, since the result decides what --force removes: a line that fits none of the
// forms below is refused with its line number. Input lines belong to the scenario line before
// them, so "scenario a" followed by "input x.csv" gives scenario a the copy x.csv.
EnsembleMarker parse_marker(const std::string& text, const std::string& path) {
    EnsembleMarker marker;
    int line_no = 0;
    // It throws and so never returns; the code after a call relies on that, as in the case of the
    // missing line end, where `end` would be no position.
    const auto refuse = [&](const std::string& what) {
        throw Fatal(path + ":" + std::to_string(line_no) + ": " + what +
                    "; it is not the marker kesmodel writes\n");
    };
    bool draws_seen = false;
    TableChoice choice;
    YearMonth when;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        // A marker cut short must not pass: "draws 100" could otherwise be read as "draws 1".
        if (end == std::string::npos) {
            ++line_no;
            refuse("the line does not end");
        }
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        ++line_no;
        if (line_no == 1) {
            if (line != kMarkerFirstLine)
                refuse(std::string("the first line is not \"") + kMarkerFirstLine + "\"");
            continue;
        }
        if (line.starts_with("#")) continue;
        // Only the first space separates, so a value may hold spaces: "input my file.csv" gives
        // "my file.csv". Without a space the whole line is the key and the value is empty.
        const std::size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        if (key == "version" && !value.empty()) {
            marker.version = value;
        } else if (key == "draws" && !draws_seen && !value.empty() && value.size() < 12 &&
                   std::all_of(value.begin(), value.end(),
                               [](char c) { return c >= '0' && c <= '9'; })) {
            // At most 11 digits get here, and no sign, so the number fits an unsigned long of 64
            // bits and stoul cannot throw.
            marker.draws = std::stoul(value);
            draws_seen = true;
        } else if (key == "tables" && marker.tables.empty() && !value.empty() &&
                   parse_table_choice(value, choice).empty()) {
            // The marker keeps the text as written; `choice` only serves to check that it parses.
            marker.tables = value;
        } else if (key == "parameter_sets" && value == "yes" && !marker.parameter_sets) {
            marker.parameter_sets = true;
        } else if (key == "future_month" && marker.future_month < 0 &&
                   parse_year_month(value, when).empty()) {
            // A negative future_month means that no such line has come yet, so a second one is
            // refused.
            marker.future_month = when.absolute();
        } else if (key == "scenario" && valid_scenario_name(value) &&
                   marker.find(value) == nullptr) {
            marker.scenarios.push_back({value, {}});
        } else if (key == "input" && !marker.scenarios.empty() && !value.empty() && value != "." &&
                   value != ".." && value.find('/') == std::string::npos &&
                   marker.scenarios.back().inputs.size() < 3) {
            // The name was checked to be a single path component, because --force later removes
            // files of this name from the scenario's input folder. Three is also the number of
            // roles in input_copy_names.
            marker.scenarios.back().inputs.push_back(value);
        } else {
            refuse("\"" + line + "\" is no line of the marker");
        }
    }
    // An empty file ends here with line_no 0. The version and tables lines may be missing; draws
    // and at least one scenario may not, as the files of an ensemble are found by them.
    if (line_no == 0 || !draws_seen || marker.scenarios.empty())
        refuse("it names no draws or no scenario");
    return marker;
}

// The folder as it is found: empty (but for its lock file), an ensemble's
// (by its marker, or the version.txt and seeds.csv of an ensemble made
// before markers), or another folder.
struct Found {
    // An empty folder is used as it is, marked and unmarked ones are replaced only with --force,
    // and any other is refused even then.
    enum Kind { empty, marked, unmarked, other } kind = empty;
    EnsembleMarker marker;  // marked; unmarked: draws and scenarios, no inputs
    // Also chooses the wording when prepare_folder refuses a folder of kind `other`.
    bool has_seeds_csv = false;
};

Found look_at(const Dir& dir) {
    Found found;
    std::vector<std::string> names = dir.names();
    // prepare_folder looks a second time when it holds the lock, and the lock's own file must not
    // make an empty folder seem used.
    std::erase(names, std::string(FolderLock::kFileName));
    if (names.empty()) return found;
    // The assumption until a marker or the older pair of files proves otherwise, so a doubtful
    // folder is refused and not emptied.
    found.kind = Found::other;
    found.has_seeds_csv = std::find(names.begin(), names.end(), "seeds.csv") != names.end();
    std::string text;
    if (std::find(names.begin(), names.end(), kEnsembleMarker) != names.end()) {
        // The limit is 1048576 bytes. A marker that cannot be read stops the work here; the folder
        // is not then judged by its version.txt and seeds.csv.
        if (!dir.read(kEnsembleMarker, 1 << 20, text))
            throw Fatal(marker_path(dir.path()) +
                        " is not a file kesmodel writes (not a regular file, or too long)\n");
        found.kind = Found::marked;
        found.marker = parse_marker(text, marker_path(dir.path()));
        return found;
    }
    // Before markers: version.txt of one line "kesmodel <version>", and a
    // seeds.csv that reads as one.
    if (found.has_seeds_csv && dir.read("version.txt", 200, text) &&
        text.starts_with("kesmodel ") && text.size() > 10 && text.back() == '\n' &&
        text.find('\n') == text.size() - 1 && dir.kind("seeds.csv") == S_IFREG) {
        try {
            const EnsembleList list = read_seeds_csv(dir.path());
            // Cuts off the 9 characters of "kesmodel " and the line end: "kesmodel 1.2\n" has 13
            // characters, so 3 are taken from position 9, "1.2". The size above 10 ensures that at
            // least one is left.
            found.marker.version = text.substr(9, text.size() - 10);
            found.marker.draws = list.draws();
            for (const EnsembleScenario& s : list.scenarios)
                found.marker.scenarios.push_back({s.name, {}});
            // Set last, so that a seeds.csv that does not parse leaves the kind at `other`.
            found.kind = Found::unmarked;
        } catch (const Fatal&) {
        }
    }
    return found;
}

// What --force removes: the files of the ensemble that `found` describes,
// named relative to the folder.
struct Doomed {
    std::vector<std::string> top;                  // in the folder itself
    // Indexed like found.marker.scenarios, not like the scenarios of the new plan; `inputs` too.
    std::vector<std::vector<std::string>> draws;   // per scenario of the marker
    std::vector<std::vector<std::string>> inputs;  // per scenario: in its input/
};

// Only lists names that are really there and removes nothing, so that check_doomed can still
// refuse with the folder untouched.
Doomed doomed_files(const Dir& dir, const Found& found) {
    Doomed d;
    for (const std::string& name : dir.names()) {
        for (const char* own : kEnsembleFiles)
            if (own_or_partial(name, own)) d.top.push_back(name);
        // Temporary files of the marker go, but the marker itself is not listed here.
        if (partial_of(name, kEnsembleMarker)) d.top.push_back(name);
    }
    for (const EnsembleMarker::Scenario& s : found.marker.scenarios) {
        // Both lists are added before the folder is looked for, so a scenario whose folder is
        // missing has empty lists and the indices still agree.
        std::vector<std::string>& draws = d.draws.emplace_back();
        std::vector<std::string>& inputs = d.inputs.emplace_back();
        const Dir folder = dir.sub(s.name);
        if (!folder.valid()) continue;
        for (const std::string& name : folder.names())
            if (own_draw_file(name, found.marker.draws)) draws.push_back(name);
        const Dir input = folder.sub("input");
        if (!input.valid()) continue;
        for (const std::string& name : input.names()) {
            const bool listed =
                found.kind == Found::marked
                    ? std::any_of(s.inputs.begin(), s.inputs.end(),
                                  [&](const std::string& own) { return own_or_partial(name, own); })
                    // Before markers the copies were all that input/ held.
                    : input.kind(name) == S_IFREG;
            if (listed) inputs.push_back(name);
        }
    }
    return d;
}

// Refuses to go on when --force would remove the seeds file, or when the new
// ensemble would write over a file that is not the old one's.
void check_doomed(const Dir& dir, const Found& found, const Doomed& d, const EnsemblePlan& plan) {
    struct stat seeds {};
    // stat follows links, so a seeds file given through a link is compared by its target. With no
    // seeds file, or one that cannot be found, the comparisons below are skipped.
    const bool seeds_known =
        !plan.seeds_file.empty() && ::stat(plan.seeds_file.c_str(), &seeds) == 0;
    const auto refuse_seeds = [&](const fs::path& path) {
        throw Fatal("the seeds file " + plan.seeds_file + " is " + path.string() +
                    ", which --force would replace with the new ensemble's; move it out of the "
                    "folder " +
                    dir.path().string() + " first\n");
    };
    // The marker is replaced although d.top does not list it, so the names about to be written are
    // compared as well as those to be removed.
    std::vector<std::string> replaced(std::begin(kEnsembleFiles), std::end(kEnsembleFiles));
    replaced.push_back(kEnsembleMarker);
    // The cast gives both pointers one type, which the braced list needs.
    for (const std::vector<std::string>* names :
         {&d.top, static_cast<const std::vector<std::string>*>(&replaced)})
        for (const std::string& name : *names)
            if (seeds_known && dir.same_file(name, seeds)) refuse_seeds(dir.path() / name);
    for (std::size_t s = 0; s < found.marker.scenarios.size(); ++s) {
        const Dir folder = dir.sub(found.marker.scenarios[s].name);
        if (!folder.valid()) continue;
        for (const std::string& name : d.draws[s])
            if (seeds_known && folder.same_file(name, seeds)) refuse_seeds(folder.path() / name);
        const Dir input = folder.sub("input");
        if (!input.valid()) continue;
        for (const std::string& name : d.inputs[s])
            if (seeds_known && input.same_file(name, seeds)) refuse_seeds(input.path() / name);
    }
    // The new ensemble's scenarios: what is there in the place of their draws
    // and copies must be the old ensemble's.
    for (const ScenarioPlan& scenario : plan.scenarios) {
        const Dir folder = dir.sub(scenario.name);
        if (!folder.valid()) continue;
        // The number of old scenarios stands for "not in the old ensemble". It lies past the end
        // of both lists, so `doomed` is then false for every name and nothing found in the way is
        // taken for an old file.
        std::size_t old = found.marker.scenarios.size();
        for (std::size_t s = 0; s < found.marker.scenarios.size(); ++s)
            if (found.marker.scenarios[s].name == scenario.name) old = s;
        const auto doomed = [&](const std::vector<std::vector<std::string>>& lists,
                                const std::string& name) {
            return old < lists.size() &&
                   std::find(lists[old].begin(), lists[old].end(), name) != lists[old].end();
        };
        const auto in_the_way = [&](const fs::path& path) {
            throw Fatal(path.string() + " is in the place of a file of the new ensemble, and is " +
                        "not one of the ensemble that " + marker_path(dir.path()) +
                        " describes; move it, or give another --out\n");
        };
        // Say the old ensemble had 10 draws and the new one has 20: an output of draw_15 is not on
        // the old list and stops the work, while one of draw_25 is in nobody's way and stays.
        for (const std::string& name : folder.names())
            if (own_draw_file(name, plan.draws()) && !doomed(d.draws, name))
                in_the_way(folder.path() / name);
        const Dir input = folder.sub("input");
        if (!input.valid()) continue;
        // Anything of this name counts, a folder or a link included.
        for (const std::string& name : input_copy_names(scenario))
            if (input.kind(name) != 0 && !doomed(d.inputs, name)) in_the_way(input.path() / name);
    }
}

// Works from the inside out, because a folder can go only when it is empty: first the draws, then
// the input copies and their folder, then the scenario's folder. Files that are not on the lists
// stay and keep their folders.
void remove_doomed(const Dir& dir, const Found& found, const Doomed& d) {
    for (std::size_t s = 0; s < found.marker.scenarios.size(); ++s) {
        const std::string& name = found.marker.scenarios[s].name;
        const Dir folder = dir.sub(name);
        if (!folder.valid()) continue;
        for (const std::string& file : d.draws[s]) folder.remove(file);
        const Dir input = folder.sub("input");
        if (input.valid()) {
            for (const std::string& file : d.inputs[s]) input.remove(file);
            folder.remove_if_empty("input");
        }
        dir.remove_if_empty(name);
    }
    // The marker stays until the new one replaces it: at every moment the
    // folder's marker lists every file of an ensemble that is in it.
    for (const std::string& file : d.top) dir.remove(file);
}

void write_whole(const fs::path& path, const std::string& bytes) {
    write_whole_file(path.string(), bytes);
}

}  // namespace

// What is written here must be readable by parse_marker: the fixed first line comes first, and
// each scenario is followed directly by its input lines. A new kind of line needs a branch there
// as well.
std::string marker_text(const EnsemblePlan& plan) {
    std::string text = std::string(kMarkerFirstLine) + "\n";
    // Both lines of this text begin with #, as parse_marker skips only such lines.
    text +=
        "# The ensemble of this folder, as kesmodel made it. kesmodel --force replaces these "
        "draws of these\n# scenarios, their copies of the input, and the tables; nothing else.\n";
    text += std::string("version ") + kVersion + "\n";
    text += "draws " + std::to_string(plan.draws()) + "\n";
    for (const ScenarioPlan& s : plan.scenarios) {
        text += "scenario " + s.name + "\n";
        for (const std::string& name : input_copy_names(s)) text += "input " + name + "\n";
    }
    text += "tables " + table_choice_text(plan.tables) + "\n";
    // This line and the next are written only when they apply; when they are absent, parse_marker
    // leaves its fields at their initial values.
    if (!plan.parameter_sets.empty()) text += "parameter_sets yes\n";
    if (!plan.future_seeds.empty())
        text += "future_month " + year_month_text(plan.future_month) + "\n";
    return text;
}

EnsembleMarker read_marker(const fs::path& dir) {
    const Dir folder = Dir::open(dir);
    std::string text;
    // A false result does not say why, so the kind of the entry then chooses between a missing
    // marker and one that is a link, too long or otherwise unreadable.
    if (!folder.read(kEnsembleMarker, 1 << 20, text))
        throw Fatal(marker_path(dir) +
                    (folder.kind(kEnsembleMarker) == 0
                         ? " does not exist: " + dir.string() +
                               " is not an ensemble folder that kesmodel made"
                         : " is not a file that kesmodel writes") +
                    "\n");
    return parse_marker(text, marker_path(dir));
}

// Without `force` only a new or empty folder is accepted. All refusals come before the first
// removal, so a refused call leaves the old ensemble as it was. The lock goes to the caller
// instead of ending with this function.
FolderLock prepare_folder(const EnsemblePlan& plan, bool force) {
    const fs::path& dir = plan.dir;
    std::error_code ec;
    // Follows links, as Dir::open does, so a link to a folder passes as a folder.
    const fs::file_status st = fs::status(dir, ec);
    if (fs::exists(st) && !fs::is_directory(st))
        throw Fatal(dir.string() + " exists and is not a folder\n");
    if (!fs::exists(st)) {
        fs::create_directories(dir, ec);
        if (ec) fail("cannot create the folder " + dir.string(), ec.value());
    }
    for (const ScenarioPlan& s : plan.scenarios)
        for (const std::string& name : input_copy_names(s))
            if (name.find_first_of("\r\n") != std::string::npos)
                throw Fatal("the input file name \"" + name +
                            "\" holds a line end, which the folder's marker cannot list\n");
    const Dir folder = Dir::open(dir);

    // A folder of other files is refused before anything, a lock file
    // included, is put into it.
    const auto refuse_other = [&](const Found& found) {
        if (found.kind == Found::empty) return;
        if (!force)
            throw Fatal("the folder " + dir.string() +
                        " already holds files; give another --out, or --force to replace "
                        "the ensemble in it\n");
        if (found.kind == Found::other)
            throw Fatal("the folder " + dir.string() +
                        (found.has_seeds_csv
                             ? std::string(" is not an ensemble folder (it has no ") +
                                   kEnsembleMarker +
                                   ", and its version.txt and seeds.csv are not those of an "
                                   "ensemble); --force replaces only an ensemble\n"
                             : " is not an ensemble folder (it has no seeds.csv); --force "
                               "replaces only an ensemble\n"));
    };
    // This first look is only for refusing foreign folders. Another process may change the folder
    // before the lock is held, so what gets removed is decided by the second look.
    const Found before = look_at(folder);
    if (before.kind == Found::other) refuse_other(before);
    FolderLock lock = lock_ensemble_folder(dir, FolderUse::alone,
                                           "wait until it has ended, or give another --out");
    const Found found = look_at(folder);
    refuse_other(found);

    if (found.kind != Found::empty) {
        // The folders of both ensembles matter: files are removed from the old one's and written
        // into the new one's. The writing goes by path, without the protection that Dir gives
        // against links.
        std::vector<std::string> scenarios;
        for (const EnsembleMarker::Scenario& s : found.marker.scenarios)
            scenarios.push_back(s.name);
        for (const ScenarioPlan& s : plan.scenarios) scenarios.push_back(s.name);
        refuse_linked_parts(dir, scenarios);
        // The order of these three matters: check_doomed can still throw, and must do so before
        // the first file is gone.
        const Doomed doomed = doomed_files(folder, found);
        check_doomed(folder, found, doomed, plan);
        remove_doomed(folder, found, doomed);
    }

    // The marker first: from now on the folder is this ensemble's, and
    // --force can replace whatever of it a failure leaves.
    write_whole(dir / kEnsembleMarker, marker_text(plan));
    try {
        for (const ScenarioPlan& s : plan.scenarios) {
            folder.make(s.name);
            const Dir scenario = folder.sub(s.name);
            scenario.make("input");
            // The bytes the plan read and parsed.
            const std::vector<std::string> names = input_copy_names(s);
            // names[f] belongs to inputs[f], as input_copy_names keeps the order.
            for (std::size_t f = 0; f < s.inputs.size(); ++f)
                write_whole(dir / s.name / "input" / names[f], s.inputs[f].bytes);
        }
        write_whole(dir / "version.txt", std::string("kesmodel ") + kVersion + "\n");
        write_seeds_csv(dir, plan.list());
    } catch (const Fatal& e) {
        std::string message = e.what();
        // The line end is taken off so that the rest of the sentence can follow on the same line.
        if (!message.empty() && message.back() == '\n') message.pop_back();
        throw Fatal(message + "; the folder " + dir.string() +
                    " is prepared only in part: once the cause is mended, --force replaces it\n");
    }
    return lock;
}

}  // namespace kes
