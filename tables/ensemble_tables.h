#pragma once
// The tables of an ensemble folder, built from the crude output files of its
// draws however they were made (in one process, by GNU parallel, by a
// cluster's job array):
//   draws.csv    every draw in the long form of run.csv, with draw and seed
//   cells.csv    the same values, a row per draw and cell, a column per
//                measure (tables/cell_rows.h)
//   ntdmc.csv    both sexes, one column per draw (the NTD Modelling
//                Consortium's wide form)
//   summary.csv  mean and percentiles over the draws, the probabilities of
//                elimination and the first survey from which the draws stay
//                below 1 % mf prevalence
// each of them when chosen, plain or gzip-compressed (tables/table_choice.h).
// The folder's seeds.csv says which draws belong to the ensemble.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tables/table_choice.h"

namespace kes {

struct EnsembleScenario {
    std::string name;                // the folder of its draws, the scenario of its rows
    std::vector<std::int32_t> seed;  // seed of draw i
};

struct EnsembleList {
    std::vector<EnsembleScenario> scenarios;  // in the order given
    std::size_t draws() const { return scenarios.empty() ? 0 : scenarios.front().seed.size(); }
};

// True when `name` can be a scenario's folder and a table field as it stands:
// not empty, not "." or "..", no '/', no comma, quote or control character.
bool valid_scenario_name(const std::string& name);

// DIR/<scenario>/draw_<i> (without extension): where draw i writes its outputs.
std::filesystem::path draw_base(const std::filesystem::path& dir, const std::string& scenario,
                                std::size_t draw);

// seeds.csv of the folder: `scenario,draw,seed`, a row per draw.
void write_seeds_csv(const std::filesystem::path& dir, const EnsembleList& list);
// Reads it back; throws Fatal naming the file and line of anything that is
// not a list of the same draws 0 .. R-1 for every scenario.
EnsembleList read_seeds_csv(const std::filesystem::path& dir);

// How the tables share their work among worker threads. The bytes written
// are the same for any of these settings.
struct TableWork {
    unsigned jobs = 0;  // worker threads; 0: one per core
    // The values of one survey of all draws are split into pieces of about
    // this many values (by ranges of sex, age class and measure), one piece
    // on one worker at a time: it bounds what a worker holds when there are
    // many draws.
    std::size_t values_per_piece = std::size_t{1} << 17;
};

// Writes the chosen tables into `dir` from the crude output files of the
// draws, on worker threads. Throws Fatal naming the file when a draw is
// missing, damaged or does not match draw 0 of its scenario (the first such
// draw in draw order, on any number of workers); no table is written then.
// Every draw is read and checked, whichever tables are chosen.
void write_ensemble_tables(const std::filesystem::path& dir, const EnsembleList& list,
                           const TableChoice& choice, const TableWork& work);
inline void write_ensemble_tables(const std::filesystem::path& dir, const EnsembleList& list,
                                  const TableChoice& choice, unsigned jobs = 0) {
    write_ensemble_tables(dir, list, choice, TableWork{jobs});
}

// The same tables made while the draws run: as each draw ends, the worker
// that ran it calls draw_ended, which reads the draw and makes its rows of
// draws.csv on that thread; the rows are merged into the table in draw order
// as soon as the draws before them have ended, so that what the draws leave
// to do at the end is the tables that need every draw (ntdmc.csv,
// summary.csv), made by finish on worker threads. The bytes, and the first
// failing draw named, are those of write_ensemble_tables; no table takes its
// name before finish, and none is left when the writer is dropped before it.
// For cells.csv, whose columns come from draw 0 of every scenario, finish
// reads the draws itself (draw_ended does nothing): feeds(choice) says so.
class EnsembleTableWriter {
public:
    EnsembleTableWriter(const std::filesystem::path& dir, const EnsembleList& list,
                        const TableChoice& choice, const TableWork& work);
    ~EnsembleTableWriter();
    EnsembleTableWriter(const EnsembleTableWriter&) = delete;
    EnsembleTableWriter& operator=(const EnsembleTableWriter&) = delete;

    // Whether draw_ended makes anything of the draws for `choice`.
    static bool feeds(const TableChoice& choice);
    // Draw i of scenario s has ended and its crude output file is whole: from
    // any thread, once a draw. Its failures, and those of the tables it
    // writes to, come out of finish.
    void draw_ended(std::size_t scenario, std::size_t draw) noexcept;
    // After every draw: reads those not fed, makes the rest and gives the
    // tables their names. Throws as write_ensemble_tables does.
    void finish();

private:
    struct Work;
    std::unique_ptr<Work> work_;
};

// The percentile p (in tenths of a percent: 25 is 2.5 %) of values sorted
// ascending: linear interpolation between order statistics, with the position
// (n - 1) p / 1000 split exactly into its whole and fractional parts.
double percentile(const std::vector<double>& sorted, int p_tenths);

}  // namespace kes
