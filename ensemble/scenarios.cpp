/*
 * Builds scenario lists from the rows of a CSV table or from the combinations of command-line
 * axes, and writes a plan's scenarios back out as such a table. A scenario is an ordered list of
 * overrides, and the order matters: it shapes the generated name, and the last override of a name
 * is the one written out. Both builders get generated names from scenario_name_of, so a row and a
 * grid point with the same overrides in the same order are named alike.
 */
#include "ensemble/scenarios.h"

#include <algorithm>

#include "input/override_table.h"
#include "system/fatal.h"
#include "tables/long_rows.h"
#include "tables/table_file.h"

namespace kes {

// No overrides give an empty name, which sweep_scenarios relies on to refuse a row that sets
// nothing and has no name.
std::string scenario_name_of(const std::vector<Override>& overrides) {
    std::string name;
    for (const Override& o : overrides) name += (name.empty() ? "" : "+") + o.name + "=" + o.value;
    return name;
}

std::vector<ScenarioSpec> sweep_scenarios(const std::string& path) {
    const std::string own[] = {"scenario", "run"};
    const OverrideTable table = read_override_table(path, own);
    const int named = table.column("scenario");
    const int run = table.column("run");
    std::vector<ScenarioSpec> entries;
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        ScenarioSpec entry;
        entry.overrides = table.overrides(r);
        // A `scenario` column settles the name for every row: an empty cell there is refused
        // below, not replaced by a name made from the values.
        entry.name = named >= 0 ? table.rows[r].cells[static_cast<std::size_t>(named)]
                                : scenario_name_of(entry.overrides);
        if (run >= 0) entry.run = table.rows[r].cells[static_cast<std::size_t>(run)];
        if (entry.name.empty())
            throw Fatal(path + ":" + std::to_string(table.rows[r].line) +
                        ": the row has no scenario name (and no value to name it by)\n");
        entries.push_back(std::move(entry));
    }
    if (entries.empty()) throw Fatal(path + ": no scenario (only a header)\n");
    return entries;
}

std::vector<ScenarioSpec> grid_scenarios(const std::vector<std::string>& axes) {
    // One scenario without overrides is the seed of the product; starting from an empty list would
    // leave every product empty.
    std::vector<ScenarioSpec> entries{ScenarioSpec{}};
    for (const std::string& axis : axes) {
        const std::string origin = "--grid " + axis;
        const std::size_t eq = axis.find('=');
        if (eq == std::string::npos || eq == 0 || eq + 1 == axis.size())
            throw Fatal(origin + ": give NAME=V1,V2,... (--grid round_coverage=0.5,0.65,0.8)\n");
        const std::string name = axis.substr(0, eq);
        FieldName n;
        const std::string why = parse_field_name(name, n);
        if (!why.empty()) throw Fatal(origin + ": " + why + "\n");
        std::vector<std::string> values;
        // For "a=1,2" this takes "1", then "2" up to the end. A trailing comma yields a last empty
        // value, which the check below refuses.
        for (std::size_t at = eq + 1;;) {
            const std::size_t comma = axis.find(',', at);
            values.push_back(axis.substr(at, comma == std::string::npos ? comma : comma - at));
            if (comma == std::string::npos) break;
            at = comma + 1;
        }
        for (const std::string& v : values)
            if (v.empty()) throw Fatal(origin + ": a value is empty\n");
        std::vector<ScenarioSpec> product;
        // Each pass multiplies the count by the axis's values: a=1,2 then b=3,4 gives (1,3),
        // (1,4), (2,3), (2,4).
        for (const ScenarioSpec& entry : entries) {
            for (const std::string& v : values) {
                ScenarioSpec next = entry;
                next.overrides.push_back({name, v, origin + " (" + v + ")"});
                product.push_back(std::move(next));
            }
        }
        entries = std::move(product);
    }
    // Names wait until all axes are in, since each one joins the values of the whole combination.
    for (ScenarioSpec& entry : entries) entry.name = scenario_name_of(entry.overrides);
    return entries;
}

bool has_overrides(const EnsemblePlan& plan) {
    for (const ScenarioPlan& s : plan.scenarios)
        if (!s.overrides.empty()) return true;
    return false;
}

void write_scenarios_csv(const EnsemblePlan& plan) {
    // Columns are gathered before any row is written, since a later scenario may set a name that
    // earlier ones lack: {a, b} then {c, a} gives a, b, c.
    std::vector<std::string> names;
    for (const ScenarioPlan& s : plan.scenarios)
        for (const Override& o : s.overrides)
            if (std::find(names.begin(), names.end(), o.name) == names.end())
                names.push_back(o.name);
    TableFile table((plan.dir / "scenarios.csv").string(), LinkRule::refuse);
    std::string& out = table.buffer();
    out += "scenario,run";
    for (const std::string& name : names) out += "," + csv_field(name);
    out += "\n";
    for (const ScenarioPlan& s : plan.scenarios) {
        out += csv_field(s.name) + "," + csv_field(s.run);
        for (const std::string& name : names) {
            // The value it was read with: the last override of the name.
            std::string value;
            for (const Override& o : s.overrides)
                if (o.name == name) value = o.value;
            out += "," + csv_field(value);
        }
        out += "\n";
    }
    table.commit();
}

}  // namespace kes
