#pragma once
// The programme's side files of an ensemble's draws (docs/programme.md) in
// the ensemble's tables:
// - antigen counts (draw_<i>.ag.csv): their rows in draws.csv, their
//   statistics over the draws in summary.csv, and per antigen survey the
//   probability that antigen prevalence at the TAS ages is below 2 %;
// - the rounds (draw_<i>.mda.csv) and the TAS (draw_<i>.tas.csv): per survey
//   of the crude output files the rounds given and cancelled before it and
//   whether MDA had stopped, with the probabilities of having stopped and of
//   resurgence after stopping.
// A scenario whose draws have no side files adds nothing: the tables of runs
// without programme settings keep their bytes.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tables/ensemble_tables.h"
#include "tables/long_rows.h"
#include "tables/table_file.h"

namespace kes {

// Appends the programme rows of one scenario: to draws.csv after the rows of
// its crude output files, and to `summary` the rows that go into summary.csv
// after its other rows (held apart, so that draws.csv can be finished while
// those other rows are made). `times`
// are the survey times of the crude output files, `whole` their
// whole-population counts per draw and survey. Throws Fatal naming the file
// and line of a side file that is damaged, missing where draw 0 has one, or
// does not match draw 0's.
void write_programme_tables(const std::filesystem::path& dir, const EnsembleScenario& scenario,
                            const std::vector<std::int32_t>& times,
                            const std::vector<std::vector<WholePopulation>>& whole,
                            TableFile& draws, std::string& summary);

}  // namespace kes
