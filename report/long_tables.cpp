#include "report/long_tables.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "report/copy_check.h"
#include "report/report_input.h"
#include "system/fatal.h"
#include "system/staged_output.h"
#include "tables/ensemble_folder.h"
#include "tables/ensemble_tables.h"
#include "tables/run_table.h"

namespace kes {

int write_csv_report(const std::string& name) {
    const ReportNames names = report_names(name);
    const std::string csv = names.base_name + ".csv";
    // A crude output file named like its own table would be replaced by it.
    std::error_code ec;
    if (std::filesystem::equivalent(names.crude_file, csv, ec))
        throw Fatal("the table file " + csv +
                    " would replace the crude output file it is made from\n");
    remove_stale_partials({csv});
    write_run_table(names.crude_file, csv, scenario_of(names.base_name));
    const std::string warning =
        cut_short_warning(names.crude_file, check_beside(names.crude_file, names.base_name), name);
    if (!warning.empty()) std::fputs(warning.c_str(), stderr);
    return 0;
}

int write_ensemble_report(const std::string& dir, unsigned jobs, const std::string& tables) {
    // Without --tables, those the ensemble was made with.
    const std::string named = tables.empty() ? marker_tables(dir) : tables;
    const TableChoice choice = choose_tables(named.empty() ? kDefaultTables : named);
    // seeds.csv is read first, so that a folder that is no ensemble's gets
    // no lock file; then again under the lock, which keeps a kesmodel out of
    // the folder while the tables are written.
    refuse_linked_parts(dir, {});
    read_seeds_csv(dir);
    const FolderLock lock = lock_ensemble_folder(dir, FolderUse::alone, "wait until it has ended");
    const EnsembleList list = read_seeds_csv(dir);
    std::vector<std::string> scenarios;
    for (const EnsembleScenario& s : list.scenarios) scenarios.push_back(s.name);
    refuse_linked_parts(dir, scenarios);
    // What a killed writer of the folder's own files left.
    std::vector<std::string> own;
    for (const char* name : kEnsembleFiles)
        own.push_back((std::filesystem::path(dir) / name).string());
    remove_stale_partials(own);
    write_ensemble_tables(dir, list, choice, jobs);
    return 0;
}

}  // namespace kes
