#pragma once
// One site of a sites folder, run as a whole from the folder's files alone:
// its calibration to its data (kesmodel --calibrate, its calibration/), its
// projections under every future scenario (kesmodel --draws R
// --from-calibration, its projection/), and its tables. The same whether the
// site runs in the command that prepared the folder or as a line of its task
// list, on any host: so the two give the same bytes.
#include <cstdio>
#include <string>

#include "sites/site_tables.h"
#include "sites/sites_folder.h"

namespace kes {

struct SiteRunSettings {
    unsigned jobs = 0;  // worker threads; 0: one per core
    bool quiet = false;
    bool progress = false;  // progress even when standard error is no terminal
};

// Runs the site `id` of the folder of `marker` (whose lock the caller
// holds). A site that fails is no exception: its outcome says why, and its
// status.csv too; its failure is printed on `messages`. Progress goes to
// `progress`.
SiteOutcome run_site(const SitesMarker& marker, const std::string& id,
                     const SiteRunSettings& settings, std::FILE* messages, std::FILE* progress);

}  // namespace kes
