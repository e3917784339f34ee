/*
 * Runs the sites of a table either all in one process or spread over many. In one process, the
 * folder is planned and prepared, each site run in turn and the tables gathered, all under one
 * lock. Spread out, the first command only prepares the folder and its task list; each task then
 * runs one site under a shared lock, and a last command gathers under a lock of its own. What the
 * later commands know of the run comes from the folder's marker. The three entry points catch
 * every exception and return an exit code.
 */
#include "sites/sites_command.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ensemble/ensemble_command.h"
#include "sites/site_run.h"
#include "sites/site_tables.h"
#include "sites/sites_folder.h"
#include "sites/sites_plan.h"
#include "system/fatal.h"
#include "system/version.h"

namespace kes {

namespace fs = std::filesystem;

namespace {

SitesOptions sites_options(const ModelOptions& o) {
    SitesOptions s;
    s.table_file = o.sites;
    s.scenario_file = o.future_scenarios;
    s.prior_file = o.prior_file;
    s.out = o.out;
    s.draws = o.draws;
    s.particles = o.particles;
    s.target_ess = o.target_ess;
    s.budget = o.budget;
    // Without a seed given, the default of SitesOptions stands.
    if (o.seed) s.seed = *o.seed;
    s.jobs = o.jobs;
    s.force = o.force;
    s.quiet = o.quiet;
    s.progress = o.progress;
    s.task_list = o.task_list;
    // The program's own path is needed only for the lines of the task list.
    if (s.task_list) s.program = this_program();
    return s;
}

// The workers of a site: --jobs, or those Slurm gave the task, or every core.
unsigned site_jobs(const ModelOptions& o) {
    if (o.jobs > 0) return o.jobs;
    if (const char* slurm = std::getenv("SLURM_CPUS_PER_TASK")) {
        unsigned n = 0;
        const auto r = std::from_chars(slurm, slurm + std::strlen(slurm), n);
        // The whole text must be a number above 0: "8" is taken, while "8x", "0" and an empty text
        // fall through to 0.
        if (r.ec == std::errc() && *r.ptr == '\0' && n > 0) return n;
    }
    return 0;
}

void check_version(const SitesMarker& marker) {
    // The versions must be equal as texts; neither a newer nor an older one is accepted.
    if (marker.version != kVersion)
        throw Fatal((marker.dir / kSitesMarker).string() +
                    ": the folder was prepared by kesmodel " + marker.version +
                    "; this is kesmodel " + kVersion +
                    ", and a site's particles are simulated only by the version that calibrates "
                    "them\n");
}

}  // namespace

int run_sites_command(const ModelOptions& options) {
    try {
        const SitesOptions so = sites_options(options);
        const SitesPlan plan = plan_sites(so);
        // Held until the function returns, so it covers the sites' runs and the gathering as well
        // as the preparation.
        const FolderLock lock = prepare_sites_folder(plan, so.force);
        if (so.task_list) {
            write_sites_task_list(plan, so.program);
            if (!so.quiet) {
                std::fprintf(stderr, "%s: prepared %zu sites; %s holds a task line per site\n",
                             plan.dir.c_str(), plan.sites.size(), (plan.dir / "tasks.txt").c_str());
                std::fflush(stderr);
            }
            // With a task list no site runs here and nothing is gathered.
            return 0;
        }
        const SitesMarker marker = read_sites_marker(plan.dir);
        SiteRunSettings settings;
        settings.jobs = so.jobs;
        settings.quiet = so.quiet;
        settings.progress = so.progress;
        for (std::size_t k = 0; k < marker.sites.size(); ++k) {
            if (!so.quiet) {
                std::fprintf(stderr, "site %zu of %zu: %s\n", k + 1, marker.sites.size(),
                             marker.sites[k].c_str());
                std::fflush(stderr);
            }
            // The outcome is not looked at, so a failed site does not stop those after it;
            // gather_sites finds it by its status and makes the exit code 1.
            run_site(marker, marker.sites[k], settings, stdout, stderr);
        }
        return gather_sites(marker, stdout);
    } catch (...) {
        return print_failure("the sites run failed: ");
    }
}

int run_site_task(const ModelOptions& options) {
    try {
        const fs::path dir = fs::absolute(options.site_of).lexically_normal();
        // The marker first, so that a folder that is no sites folder gets no lock file.
        read_sites_marker(dir);
        // Shared, so that the tasks of several sites can run at the same time, but not beside a
        // command that holds the folder alone.
        const FolderLock lock =
            lock_sites_folder(dir, FolderUse::shared, "a site of it runs only when that has ended");
        // Read again now that the lock is held, as the folder may have been prepared anew between
        // the first reading and the lock.
        const SitesMarker marker = read_sites_marker(dir);
        check_version(marker);
        const std::string& id = options.run_name;
        // Checked before the run, so that an id the marker does not list never reaches run_site.
        if (std::find(marker.sites.begin(), marker.sites.end(), id) == marker.sites.end())
            throw Fatal("--site-of " + options.site_of + ": " + id +
                        " is not a site of the folder (its marker lists " +
                        std::to_string(marker.sites.size()) + " sites)\n");
        SiteRunSettings settings;
        settings.jobs = site_jobs(options);
        settings.quiet = options.quiet;
        settings.progress = options.progress;
        // A failed site ends the task with 1, so that a scheduler sees the failure too.
        return run_site(marker, id, settings, stdout, stderr).done ? 0 : 1;
    } catch (...) {
        return print_failure("the site failed: ");
    }
}

int run_gather_command(const fs::path& given) {
    try {
        const fs::path dir = fs::absolute(given).lexically_normal();
        const SitesMarker marker = read_sites_marker(dir);
        // Alone, so that no site's task holding the shared lock is still writing tables while they
        // are read. The marker is read first, so a folder without one fails before the lock is
        // asked for.
        const FolderLock lock = lock_sites_folder(
            dir, FolderUse::alone, "wait until its sites have run, then gather their tables");
        return gather_sites(marker, stdout);
    } catch (...) {
        return print_failure("the tables of the sites failed: ");
    }
}

}  // namespace kes
