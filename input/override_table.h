#pragma once
// A table of overrides in a CSV file, as a spreadsheet, R or pandas writes
// it: a header of column names, then one row per scenario of a sweep or per
// parameter set of the draws. A column named by a field (docs/input-
// reference.md, "Names": `round_coverage`, `worm_lifespan_dist.mean`,
// `round_coverage[2]`) sets that value in the row's input; an empty cell
// leaves it as it is. The caller names its own columns besides (`scenario`,
// `draw`, `seed`).
//
// The CSV is read as system/csv.h splits a line; line ends "\n" or "\r\n";
// a UTF-8 byte order mark at the start and empty lines are passed over.
#include <span>
#include <string>
#include <vector>

#include "input/overrides.h"

namespace kes {

struct OverrideTable {
    std::string path;
    std::vector<std::string> columns;  // as the header names them
    struct Row {
        int line = 0;  // in the file, from 1
        std::vector<std::string> cells;
    };
    std::vector<Row> rows;

    // The column named `name`, or -1.
    int column(const std::string& name) const;
    // The overrides of row `r`: a field column with a cell that is not
    // empty, in the order of the columns, each with the origin
    // "<path>:<line> (<column>)".
    std::vector<Override> overrides(std::size_t r) const;
    // The columns that name fields.
    std::vector<std::string> field_columns() const;
    std::vector<std::string> own_columns;
};

// Reads the table at `path`; `own` are the columns that are not fields.
// Throws Fatal naming the file and line of a column that names no field
// (with the nearest names), a column given twice, a row with another number
// of fields than the header, or a quote left open.
OverrideTable read_override_table(const std::string& path, std::span<const std::string> own);

}  // namespace kes
