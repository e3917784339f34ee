#pragma once
// The sites table: one row an implementation unit (a site) of a programme,
// as a CSV file that a spreadsheet, R or pandas writes (input/override_table.h):
//
//   iu_id,run,population,baseline_prevalence,baseline_examined,baseline_year,baseline_month,mda
//   KE001,sites.kif,1500,0.052,400,2003,7,2004/10:0.65:DA;2005/10:0.7:DA
//
// Its own columns, in any order (the others name fields, set by name in the
// site's runs as --set sets them):
//   iu_id                 the site's id: letters, digits, '_', '-' and '.', not
//                         beginning with '.'; the name of its folder and of its
//                         rows in the combined tables
//   run                   the base run: a run-control file (and the parameter
//                         and drug files it names), relative to the table's
//                         folder, named as kesmodel takes a run
//   population            the simulated population's initial size (initial_size)
//   data                  a survey data file (calibration/survey_data.h), or
//   baseline_prevalence,  one survey: the share positive (a fraction) of those
//   baseline_examined,    examined in that survey month, of ages
//   baseline_year,        baseline_age_start (0) to baseline_age_end (none),
//   baseline_month,       both sexes, by baseline_measure (mf or antigen; mf)
//   baseline_age_start, baseline_age_end, baseline_measure
//   mda                   the rounds given: YEAR[/MONTH]:COVERAGE[:DRUG], separated
//                         by ';' or blanks, in time order (the month January when
//                         left out, the drug 1 of the run's drug file, or a drug
//                         by number or by name); "none" for no round; empty: the
//                         base run's own rounds
//   prior                 the site's prior file, in place of the one given to all
//   seed                  the site's seed S, in place of the one made from the
//                         command's seed and the site's id
// An empty cell of an optional column leaves its default.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "calibration/survey_data.h"
#include "input/overrides.h"

namespace kes {

// A site's baseline survey given by its prevalence.
struct SiteBaseline {
    double prevalence = 0.0;  // a fraction
    std::int32_t examined = 0;
    int year = 0;
    int month = 1;
    int age_start = 0;
    int age_end = kNoAgeEnd;
    SurveyMeasure measure = SurveyMeasure::mf;

    // The positives: the prevalence times the examined, to the nearest whole
    // number (halves up).
    std::int32_t positive() const;
    // The one-survey data file of it (calibration/survey_data.h).
    std::string data_file() const;
};

// A round of a site's history: its month (12 * year + month - 1), coverage
// as written, drug as written (a number or a name; empty: the first drug).
struct HistoryRound {
    int month = 0;
    std::string coverage;
    std::string drug;
};

struct SiteSpec {
    std::string id;
    int line = 0;              // of the table
    std::string control_file;  // the base run's run-control file, as it is opened
    std::string data_file;     // a survey data file, as it is opened; empty: the baseline
    std::optional<SiteBaseline> baseline;
    bool history_given = false;  // the mda cell gives the rounds
    std::vector<HistoryRound> history;
    std::vector<Override> overrides;  // population and the field columns, in column order
    std::string prior_file;           // the site's own; empty: the command's
    std::optional<std::int32_t> seed;
};

struct SiteTable {
    std::string path;
    std::string bytes;  // the file as read
    std::vector<std::string> columns;
    std::vector<SiteSpec> sites;  // in the table's order

    // "column 5 (baseline_prevalence)"
    std::string column(const std::string& name) const;
};

// True when `id` can be a site's id.
bool valid_site_id(const std::string& id);

// Reads and checks the table: every cell of an own column of its type and
// domain, each site with its run and either its data or a baseline, ids
// unique, the files named there. Throws Fatal naming the file, line and
// column. (The sites' inputs are checked against their runs later, when
// the sites are planned.)
SiteTable read_site_table(const std::string& path);

}  // namespace kes
