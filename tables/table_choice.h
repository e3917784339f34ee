#pragma once
// Which tables an ensemble writes, each plain or gzip-compressed: the
// --tables option of kesmodel --draws and kesreport --ensemble.
//   draws    every value of every draw, one a row (draws.csv)
//   cells    the same values, one row per draw, survey, sex and age class
//            with a column per measure, without the values formed from
//            others (cells.csv)
//   ntdmc    both sexes, one column per draw (ntdmc.csv)
//   summary  the statistics over the draws (summary.csv)
// The default, "summary,ntdmc.gz", holds 1,000 draws of a village in a few
// tens of megabytes; every table can be made again later from the draws'
// own files by kesreport --ensemble.
#include <array>
#include <cstdint>
#include <string>

namespace kes {

enum class EnsembleTable : std::uint8_t { draws, cells, ntdmc, summary };
inline constexpr std::size_t kEnsembleTables = 4;
// The names, in the order of EnsembleTable (the order the tables are listed in).
inline constexpr const char* kEnsembleTableNames[kEnsembleTables] = {"draws", "cells", "ntdmc",
                                                                     "summary"};

enum class TableForm : std::uint8_t { none, plain, gzip };

struct TableChoice {
    std::array<TableForm, kEnsembleTables> form{TableForm::none, TableForm::none, TableForm::gzip,
                                                TableForm::plain};
    TableForm operator[](EnsembleTable t) const { return form[static_cast<std::size_t>(t)]; }
    bool wants(EnsembleTable t) const { return (*this)[t] != TableForm::none; }
    bool any() const;
};

inline constexpr const char* kDefaultTables = "summary,ntdmc.gz";

// Reads a --tables list: table names separated by commas, each optionally
// followed by ".gz" for its compressed form ("csv" may stand between them:
// "ntdmc.csv.gz"); "all" for every table, "none" for none. Returns "" or the
// reason the text is not such a list.
std::string parse_table_choice(const std::string& text, TableChoice& choice);

// The choice of a list that is known to be good (the default, a test's);
// throws std::invalid_argument with the reason otherwise.
TableChoice choose_tables(const std::string& text);

// The file of a table in a form: "draws.csv", "ntdmc.csv.gz".
std::string table_file_name(EnsembleTable table, TableForm form);

// Every file name a table can have, for the folder's rules of what is its own.
std::array<std::string, 2 * kEnsembleTables> all_table_file_names();

// The list of the choice as --tables takes it: its tables in the order of
// EnsembleTable, each with .gz when compressed ("ntdmc.gz,summary"), or
// "none".
std::string table_choice_text(const TableChoice& choice);

// The files chosen, for a message: "draws.csv, ntdmc.csv and summary.csv".
std::string chosen_files_text(const TableChoice& choice);

}  // namespace kes
