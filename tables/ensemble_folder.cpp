/*
 * Tells what stands in an ensemble folder (draw outputs by their names, parts that are symbolic
 * links, the tables its marker asks for) and takes the folder's lock. The link search picks out a
 * draw's files with draw_output_name, and refuse_linked_parts turns the links found into a Fatal.
 * No state is kept between calls.
 */
#include "tables/ensemble_folder.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <system_error>

#include "system/fatal.h"
#include "tables/table_choice.h"

namespace kes {

namespace fs = std::filesystem;

bool draw_output_name(const std::string& name, std::size_t* draw) {
    if (name.rfind("draw_", 0) != 0) return false;
    std::size_t i = 5;
    std::size_t number = 0;
    bool fits = true;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9') {
        const auto digit = static_cast<std::size_t>(name[i] - '0');
        // Tested before the multiplication, which could wrap: with a 64-bit size_t,
        // 1844674407370955161 can take a further 5 but not a 6. Once false it stays false, and the
        // wrapped number is not used.
        fits = fits && number <= (static_cast<std::size_t>(-1) - digit) / 10;
        number = number * 10 + digit;
        ++i;
    }
    // Needs a digit, and a dot with something after it: draw_12.kof passes, draw_.kof does not.
    // The extension is not compared with kDrawExtensions, so temporary names pass too.
    if (i == 5 || i + 1 >= name.size() || name[i] != '.') return false;
    if (draw != nullptr) *draw = fits ? number : static_cast<std::size_t>(-1);
    return true;
}

namespace {

bool is_link(const fs::path& path) {
    std::error_code ec;
    // Looks at the link itself; a path that is missing or cannot be examined counts as no link.
    return fs::is_symlink(fs::symlink_status(path, ec));
}

}  // namespace

std::vector<std::string> linked_parts(const fs::path& dir,
                                      const std::vector<std::string>& scenarios) {
    std::vector<std::string> links;
    std::vector<std::string> own = {kEnsembleMarker};
    own.insert(own.end(), std::begin(kEnsembleFiles), std::end(kEnsembleFiles));
    for (const std::string& name : own)
        if (is_link(dir / name)) links.push_back(name);
    std::set<std::string> seen;
    std::error_code ec;
    for (const std::string& scenario : scenarios) {
        if (!seen.insert(scenario).second) continue;
        const fs::path folder = dir / scenario;
        if (is_link(folder)) {
            links.push_back(scenario);
            continue;
        }
        if (!fs::is_directory(fs::symlink_status(folder, ec))) continue;
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder, ec)) {
            const std::string name = entry.path().filename().string();
            if (name != "input" && !draw_output_name(name)) continue;
            // Asked before is_directory, which follows links: a linked input folder is reported
            // itself and not listed.
            if (entry.is_symlink(ec)) {
                found.push_back(scenario + "/" + name);
            } else if (name == "input" && entry.is_directory(ec)) {
                for (const auto& copy : fs::directory_iterator(entry.path(), ec))
                    if (copy.is_symlink(ec))
                        found.push_back(scenario + "/input/" + copy.path().filename().string());
            }
        }
        // Directory order is unspecified; sorting makes the list and the message built from it
        // repeatable.
        std::sort(found.begin(), found.end());
        links.insert(links.end(), found.begin(), found.end());
    }
    return links;
}

void refuse_linked_parts(const fs::path& dir, const std::vector<std::string>& scenarios) {
    const std::vector<std::string> links = linked_parts(dir, scenarios);
    if (links.empty()) return;
    std::string names;
    for (std::size_t i = 0; i < links.size() && i < 10; ++i)
        names += (i == 0 ? "" : ", ") + links[i];
    // With 12 links, ten are named and " and 2 more" follows.
    if (links.size() > 10) names += " and " + std::to_string(links.size() - 10) + " more";
    throw Fatal("the ensemble folder " + dir.string() + " has " +
                (links.size() == 1
                     ? "a part that is a symbolic link: "
                     : std::to_string(links.size()) + " parts that are symbolic links: ") +
                names + ". Nothing in an ensemble folder is reached through a link; remove " +
                (links.size() == 1 ? "it" : "them") + ", or give another folder\n");
}

std::string marker_tables(const fs::path& dir) {
    const fs::path path = dir / kEnsembleMarker;
    std::error_code ec;
    // A link or a folder in the marker's place is not opened and counts as no marker.
    if (!fs::is_regular_file(fs::symlink_status(path, ec))) return "";
    std::ifstream in(path, std::ios::binary);
    std::string line;
    for (int n = 0; n < 10000 && std::getline(in, line); ++n) {
        TableChoice choice;
        // An empty result from parse_table_choice means the list parsed; a line that does not
        // parse is passed over and the search goes on.
        if (line.starts_with("tables ") && parse_table_choice(line.substr(7), choice).empty())
            return line.substr(7);
    }
    return "";
}

FolderLock lock_ensemble_folder(const fs::path& dir, FolderUse use, const std::string& advice) {
    FolderLock lock;
    const std::string holder = lock.take(dir, use);
    if (!holder.empty())
        throw Fatal("the ensemble folder " + dir.string() + " is in use by " + holder + "; " +
                    advice + "\n");
    // Reached only when no holder was named; an unguarded folder gets a warning, not a failure.
    if (!lock.unguarded().empty()) {
        std::fprintf(stderr, "%s; nothing keeps another run out of %s meanwhile\n",
                     lock.unguarded().c_str(), dir.c_str());
        std::fflush(stderr);
    }
    return lock;
}

}  // namespace kes
