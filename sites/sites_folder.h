#pragma once
// The folder of a sites run, whose layout holds for thousands of sites: no
// folder holds more than a site's draws of one scenario, or one entry per
// site.
//
//   kesmodel-sites.txt     the marker, written first: the program's version,
//                          the settings (draws, particles, seeds), the
//                          scenarios and the sites in the table's order
//   input/                 sites.csv, scenarios.csv and priors.txt as read
//   tasks.txt              with --task-list: a line per site
//   ntdmc.csv.gz, long.csv.gz, elimination.csv, elimination_years.csv,
//   status.csv             the combined tables (sites/site_tables.h)
//   sites/<iu_id>/
//     kesmodel-site.txt    the site's record: its id, line, seed and the
//                          values set by name in its runs
//     input/               its runs and files (sites/sites_plan.h)
//     calibration/         its calibration folder
//     projection/          its ensemble folder: each scenario's draws
//     ntdmc.csv.gz, long.csv.gz, elimination.csv, elimination_years.csv,
//     status.csv           its own rows of the combined tables, with their
//                          header
//
// The folder is locked (system/folder_lock.h) alone while it is prepared,
// replaced or gathered, and shared by the tasks of its sites. One that holds
// anything is refused, unless --force is given and it is a sites folder
// (it has the marker): then only its own files go, the folders of the sites
// its marker lists among them. Nothing in it is reached through a link.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "input/overrides.h"
#include "sites/sites_plan.h"
#include "system/folder_lock.h"

namespace kes {

inline constexpr const char* kSitesMarker = "kesmodel-sites.txt";
inline constexpr const char* kSiteRecord = "kesmodel-site.txt";

// What a sites folder's marker says.
struct SitesMarker {
    std::filesystem::path dir;
    std::string version;
    std::string table;  // the sites table as the command named it
    std::vector<std::string> scenarios;
    std::size_t draws = 0;
    std::size_t particles = 0;
    double target_ess = 0.0;
    std::size_t budget = 0;
    std::int64_t seed = 1;
    std::vector<std::string> sites;  // in the table's order

    std::filesystem::path site_dir(const std::string& id) const { return dir / "sites" / id; }
};

// A site's record.
struct SiteRecord {
    std::string id;
    int line = 0;
    std::int32_t seed = 0;
    std::vector<Override> overrides;  // each with the origin "<table>:<line> (<name>)"
    std::string parameter_name, drug_name;
};

// Reads the marker of `dir`; throws Fatal naming the file and line of what
// kesmodel does not write.
SitesMarker read_sites_marker(const std::filesystem::path& dir);

// Reads the record of the site `id` of the folder.
SiteRecord read_site_record(const SitesMarker& marker, const std::string& id);

// Takes the folder's lock for `use`; throws Fatal naming the holder.
FolderLock lock_sites_folder(const std::filesystem::path& dir, FolderUse use,
                             const std::string& advice);

// Locks and prepares the folder (made when missing; refused, or replaced
// with force, as said above): the marker first, then the copies of the
// table, scenarios and priors, and every site's record and input/.
FolderLock prepare_sites_folder(const SitesPlan& plan, bool force);

// DIR/tasks.txt: line k is site k of the table, a self-contained command
// line that runs it as a site of the folder:
//   '/opt/kes/bin/kesmodel' --site-of '/work/runs/sites.sites' -- 'KE001'
void write_sites_task_list(const SitesPlan& plan, const std::string& program);

}  // namespace kes
