/*
 * Loads a CSV file into rows of cells kept as text, and turns a row into overrides when asked. The
 * column names are checked while loading, so an unknown field stops the reading at the header; the
 * values in the cells are not checked here. Each row is held to the length of the header, which
 * lets cells be indexed by column.
 */
#include "input/override_table.h"

#include <algorithm>
#include <set>

#include "input/input_file.h"
#include "system/csv.h"
#include "system/fatal.h"

namespace kes {

int OverrideTable::column(const std::string& name) const {
    const auto it = std::find(columns.begin(), columns.end(), name);
    return it == columns.end() ? -1 : static_cast<int>(it - columns.begin());
}

std::vector<std::string> OverrideTable::field_columns() const {
    std::vector<std::string> fields;
    for (const std::string& c : columns)
        if (std::find(own_columns.begin(), own_columns.end(), c) == own_columns.end())
            fields.push_back(c);
    return fields;
}

std::vector<Override> OverrideTable::overrides(std::size_t r) const {
    std::vector<Override> list;
    // at() throws std::out_of_range for a row that does not exist.
    const Row& row = rows.at(r);
    for (std::size_t c = 0; c < columns.size(); ++c) {
        if (row.cells[c].empty()) continue;
        if (std::find(own_columns.begin(), own_columns.end(), columns[c]) != own_columns.end())
            continue;
        list.push_back({columns[c], row.cells[c],
                        path + ":" + std::to_string(row.line) + " (" + columns[c] + ")"});
    }
    return list;
}

OverrideTable read_override_table(const std::string& path, std::span<const std::string> own) {
    OverrideTable table;
    table.path = path;
    table.own_columns.assign(own.begin(), own.end());
    InputFile file(path);
    std::string line;
    std::vector<std::string> fields;
    bool header = true;
    while (file.read_line(line)) {
        const std::string where = path + ":" + std::to_string(file.line_number()) + ": ";
        // Left in place, the three bytes of the mark would become part of the first column's name.
        if (file.line_number() == 1 && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
        // Passed over before the header is looked for, so blank lines may stand above it; line
        // numbers in messages still count them.
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        if (!split_csv_line(line, fields))
            throw Fatal(where + "a quote is left open (a field in quotes ends with a quote)\n");
        if (header) {
            header = false;
            std::set<std::string> seen;
            for (std::size_t c = 0; c < fields.size(); ++c) {
                const std::string& name = fields[c];
                const std::string column = "column " + std::to_string(c + 1);
                if (name.empty()) throw Fatal(where + column + " has no name\n");
                // Tested before the caller's own columns are let through, so those may not be
                // repeated either.
                if (!seen.insert(name).second)
                    throw Fatal(where + column + ": " + name + " is given twice\n");
                if (std::find(own.begin(), own.end(), name) != own.end()) continue;
                // Only the verdict is wanted: the column keeps its name as text, which is parsed
                // again when the override is applied.
                FieldName n;
                const std::string why = parse_field_name(name, n);
                if (!why.empty()) throw Fatal(where + column + ": " + why + "\n");
            }
            table.columns = fields;
            continue;
        }
        if (fields.size() != table.columns.size())
            throw Fatal(where + std::to_string(fields.size()) + " fields, where the header has " +
                        std::to_string(table.columns.size()) + " columns\n");
        table.rows.push_back({file.line_number(), fields});
    }
    // Still set when the file is empty or holds nothing but blank lines.
    if (header) throw Fatal(path + ": no header line (the names of the columns)\n");
    return table;
}

}  // namespace kes
