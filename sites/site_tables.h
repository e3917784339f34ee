#pragma once
// The tables of a sites run: each site's own (in its folder, from its
// projection's tables and draws), and the combined ones of the folder, made
// of the sites' in the order of the table. A site's table is, after its
// header, exactly its rows of the combined table, so that the combined
// tables are appended to site by site: a compressed table is one gzip
// member for the header and one for the site's rows, and the combined one
// the header's member followed by every site's rows (a file of several
// members, as gzip, zcat, pandas and R read it).
//
//   ntdmc.csv.gz   the NTD Modelling Consortium's wide form with the site:
//                  iu_id,scenario,year_id,age_start,age_end,measure,draw_0,...
//                  (both sexes; the rows of the projection's ntdmc.csv.gz)
//   long.csv.gz    the same values one a row:
//                  iu_id,scenario,year_id,age_start,age_end,measure,draw,value
//   elimination.csv
//                  iu_id,scenario,year,prob_mf_below_1pct,
//                  prob_mf_stays_below_1pct,prob_tas_passed: per survey (and
//                  TAS) of the runs, the share of the draws with mf
//                  prevalence below 1 % there, below 1 % there and at every
//                  later survey, and whose TAS held then passed (empty where
//                  no draw held one)
//   elimination_years.csv
//                  iu_id,scenario,year_90pct_mf_below_1pct,year_90pct_tas_passed:
//                  the first survey from which 90 % of the draws stay below
//                  1 %, and the first TAS from which a TAS passes with a
//                  probability of 90 % or more at every later one (empty:
//                  none)
//   status.csv     iu_id,status,seed,particles,effective_sample_size,
//                  log_evidence,reason: done or failed (with its reason), or
//                  missing in the combined table for a site that has none
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "sites/sites_folder.h"

namespace kes {

inline constexpr const char* kSiteTableFiles[] = {"ntdmc.csv.gz", "long.csv.gz", "elimination.csv",
                                                  "elimination_years.csv", "status.csv"};

// How a site's run ended.
struct SiteOutcome {
    std::string id;
    std::int32_t seed = 0;
    bool done = false;
    std::string reason;  // when failed: why, on one line
    std::size_t particles = 0;
    double ess = 0.0;
    double log_evidence = 0.0;
};

// Removes the site's own tables, its status first.
void remove_site_tables(const SitesMarker& marker, const std::string& id);

// Writes the site's tables from its projection folder (a done site) and its
// status.csv last. Throws Fatal naming the file of what cannot be read.
void write_site_tables(const SitesMarker& marker, const SiteOutcome& outcome);
void write_site_status(const SitesMarker& marker, const SiteOutcome& outcome);

// The combined tables of the folder (whose lock the caller holds alone),
// from the sites' own; a site without its status is missing. Names each
// site that failed or is missing, with the reason, on `messages`; returns 0
// when every site is done, else 1 (the tables hold the sites that are).
// Throws Fatal naming the file of a site's table that is damaged.
int gather_sites(const SitesMarker& marker, std::FILE* messages);

}  // namespace kes
