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

// Appends the programme rows of one scenario: to `draws` (draws.csv; null
// when it is not written) after the rows of its crude output files, and to
// `summary` (null when it is not written) the rows that go into summary.csv
// after its other rows (held apart, so that draws.csv can be finished while
// those other rows are made). `times` are the survey times of the crude
// output files, `whole` their whole-population counts per draw and survey.
// Throws Fatal naming the file and line of a side file that is damaged,
// missing where draw 0 has one, or does not match draw 0's (whichever tables
// are written).
void write_programme_tables(const std::filesystem::path& dir, const EnsembleScenario& scenario,
                            const std::vector<std::int32_t>& times,
                            const std::vector<std::vector<WholePopulation>>& whole,
                            TableFile* draws, std::string* summary);

// The side files of one draw at a time, for the tables made draw by draw.

// Which side files draw 0 of the scenario has (every draw has the same).
struct ProgrammeFiles {
    bool antigen = false;  // draw_<i>.ag.csv
    bool rounds = false;   // draw_<i>.mda.csv
    bool tas = false;      // draw_<i>.tas.csv
};
ProgrammeFiles programme_files(const std::filesystem::path& dir, const EnsembleScenario& scenario);

// Throws Fatal naming the file when draw `draw` has a side file of the
// extension (".ag.csv") where draw 0 has none (`first_has` false), or lacks
// one where draw 0 has it.
void check_side_file(const std::filesystem::path& dir, const EnsembleScenario& s, std::size_t draw,
                     const char* extension, bool first_has);

// One cell of an antigen survey: its three rows (antigen_tested,
// antigen_positive, antigen_prevalence).
struct AntigenCell {
    std::string year, sex, ages;  // ages: "age_start,age_end"
    bool tas_ages = false;        // both sexes at the TAS ages, the cell after all ages
    std::int32_t month = 0;       // the survey's month, from `year`
    std::string key(std::size_t measure) const;
};

// The rows of one draw's draw_<i>.ag.csv: the value of each row as the file
// writes it, and as a number (empty where the file has none); for draw 0 its
// cells.
struct AntigenDraw {
    std::vector<std::string> text;
    std::vector<TableValue> values;
    std::vector<AntigenCell> cells;
};

// Reads draw i's antigen side file and checks it against draw 0's cells
// (`first`); for draw 0 (`first` null) fills the draw's cells in. Throws
// Fatal naming the file and line of damage, of a row that draw 0 does not
// have, or of an antigen prevalence that is not the share of the counts
// before it.
void read_antigen_draw(const std::filesystem::path& dir, const EnsembleScenario& s, std::size_t i,
                       const std::vector<AntigenCell>* first, AntigenDraw& draw);

// What a draw's side files say of its programme. MDA stops when TAS 1
// passes and resumes with the first round given after that (a failed TAS 2
// or 3 under restart_mda): before it every round is cancelled.
struct DrawProgramme {
    std::vector<std::int32_t> given, cancelled;  // months of the rounds
    std::vector<std::int32_t> stops;             // months of a passed TAS 1
    std::vector<std::int32_t> restarts;          // per stop: its first round given after; -1: none

    // MDA stopped before `time` and not resumed before it.
    bool stopped_at(std::int32_t time) const;
    bool stopped_before(std::int32_t time) const { return !stops.empty() && stops[0] < time; }
    std::size_t restarted_before(std::int32_t time) const;

    // The measures of draws.csv at the survey of month `time`: the rounds
    // given (cancelled) before it, 1 when MDA was stopped then (a TAS in the
    // month of a survey counts from the next one), the restarts before it.
    std::int64_t rounds_given(std::int32_t time) const;
    std::int64_t rounds_cancelled(std::int32_t time) const;
    std::int64_t mda_stopped(std::int32_t time) const { return stopped_at(time) ? 1 : 0; }
    std::int64_t mda_restarted(std::int32_t time) const {
        return static_cast<std::int64_t>(restarted_before(time));
    }
};

// The programme's measures per survey, in the order of their rows, and the
// side files each needs.
struct ProgrammeMeasure {
    const char* name;
    std::int64_t (DrawProgramme::*value)(std::int32_t time) const;
    bool needs_tas, needs_rounds;
};
inline constexpr ProgrammeMeasure kProgrammeMeasures[] = {
    {"rounds_given", &DrawProgramme::rounds_given, false, true},
    {"rounds_cancelled", &DrawProgramme::rounds_cancelled, false, true},
    {"mda_stopped", &DrawProgramme::mda_stopped, true, false},
    {"mda_restarted", &DrawProgramme::mda_restarted, true, true},
};

// Reads draw i's draw_<i>.mda.csv (with `rounds`) and draw_<i>.tas.csv (with
// `tas`); throws Fatal naming the file and line of damage.
void read_draw_programme(const std::filesystem::path& dir, const EnsembleScenario& s, std::size_t i,
                         bool rounds, bool tas, DrawProgramme& d);

}  // namespace kes
