/*
 * Gives each draw its own list of named values, taken from a CSV table or sampled from priors, and
 * applies that list to a scenario's texts to get the draw's input. Lists, seeds and future seeds
 * are matched to draws by position alone, so they must keep the same order and length.
 * check_parameter_sets tries every list on every scenario with the same calls that draw_input
 * makes later for one pair. What write_parameter_sets_csv writes, parameter_set_of reads back
 * through read_parameter_sets, so their column names must agree.
 */
#include "ensemble/parameter_sets.h"

#include <algorithm>

#include "input/override_table.h"
#include "model/model_options.h"
#include "sampling/priors.h"
#include "system/fatal.h"
#include "tables/long_rows.h"
#include "tables/table_file.h"

namespace kes {

ParameterSets read_parameter_sets(const std::string& path) {
    const std::string own[] = {"draw", "seed", "future_seed"};
    const OverrideTable table = read_override_table(path, own);
    ParameterSets sets;
    sets.names = table.field_columns();
    // A negative index means that the file lacks the column; all three are optional here.
    const int draw = table.column("draw");
    const int seed = table.column("seed");
    const int future_seed = table.column("future_seed");
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        const OverrideTable::Row& row = table.rows[r];
        const std::string where = path + ":" + std::to_string(row.line) + ": ";
        // The cell is compared as text, so the third row must hold exactly "2"; "02" is refused.
        if (draw >= 0 && row.cells[static_cast<std::size_t>(draw)] != std::to_string(r))
            throw Fatal(where + "draw \"" + row.cells[static_cast<std::size_t>(draw)] +
                        "\" where the rows' order makes it " + std::to_string(r) +
                        " (row i is the set of draw i)\n");
        // An absent column adds nothing on any row and a bad cell throws, so each seed list ends
        // up either empty or as long as the list of sets.
        const auto read_seed_cell = [&](int column, const char* name,
                                        std::vector<std::int32_t>& seeds) {
            if (column < 0) return;
            std::int32_t s = 0;
            const std::string why = parse_seed(row.cells[static_cast<std::size_t>(column)], s);
            if (!why.empty()) throw Fatal(where + name + ": " + why + "\n");
            seeds.push_back(s);
        };
        read_seed_cell(seed, "seed", sets.seeds);
        read_seed_cell(future_seed, "future_seed", sets.future_seeds);
        sets.sets.push_back(table.overrides(r));
    }
    if (sets.sets.empty()) throw Fatal(path + ": no parameter set (only a header)\n");
    return sets;
}

// XOR with a constant is one-to-one, so two base seeds never share a sample seed. A negative base
// wraps to 64 bits first: 0 gives the constant itself, -1 its complement.
std::uint64_t sample_seed(std::int64_t base_seed) {
    return static_cast<std::uint64_t>(base_seed) ^ 0x6C8E9CF570932BD5ull;
}

// Only names and sets are filled; both seed lists stay empty, as a prior file gives no seeds.
ParameterSets sample_parameter_sets(const std::string& prior_file, std::size_t n,
                                    std::uint64_t seed) {
    const std::vector<Prior> priors = read_priors(prior_file);
    ParameterSets sets;
    for (const Prior& p : priors) sets.names.push_back(p.name);
    sets.sets = sample_priors(priors, n, seed);
    return sets;
}

namespace {

// Entry 0 matches every entry of the same field: 0 and 3 overlap, 3 and 3 overlap, 2 and 3 do not.
bool overlap(const FieldName& a, const FieldName& b) {
    return a.line_field == b.line_field && a.field == b.field &&
           (a.entry == 0 || b.entry == 0 || a.entry == b.entry);
}

}  // namespace

void check_parameter_sets(const EnsemblePlan& plan, std::FILE* warnings) {
    const DrawSets& sets = plan.parameter_sets;
    for (const ScenarioPlan& s : plan.scenarios) {
        for (const Override& o : s.overrides) {
            FieldName a;
            // parse_field_name returns an empty string on success; a name it rejects cannot be
            // compared and is passed over.
            if (!parse_field_name(o.name, a).empty()) continue;
            for (const std::string& name : sets.names) {
                FieldName b;
                if (parse_field_name(name, b).empty() && overlap(a, b))
                    throw Fatal(o.origin + ": " + o.name + " is set by the parameter sets too (" +
                                name + "): a value is either a scenario's or the draws'\n");
            }
        }
    }
    int shown = 0, more = 0;
    for (const ScenarioPlan& s : plan.scenarios) {
        // Starts from the scenario's own warnings and grows with each new text, so a warning that
        // many draws share is reported once per scenario, under the first draw that gave it.
        std::vector<std::string> known;
        for (const InputMessage& m : s.texts.messages)
            if (!m.is_error) known.push_back(m.text);
        for (std::size_t i = 0; i < plan.draws(); ++i) {
            RunInput input;
            const InputTexts texts = apply_overrides(s.texts, sets.sets[i], &input);
            if (texts.errors > 0) {
                // The first error, as a run reads it: with the set's origin.
                InputCheck check(true, nullptr, nullptr);
                read_input(input, texts, check);
            }
            for (const InputMessage& m : texts.messages) {
                if (m.is_error || std::find(known.begin(), known.end(), m.text) != known.end())
                    continue;
                known.push_back(m.text);
                // Without a stream nothing is printed, but the loop still runs every set through
                // the error check above.
                if (warnings == nullptr) continue;
                // The count runs across all scenarios, not per scenario: 13 new warnings print ten
                // lines and leave 3 in `more`.
                if (shown++ < 10)
                    std::fprintf(warnings, "parameter set %zu of scenario %s: %s\n", i,
                                 s.name.c_str(), m.text.c_str());
                else
                    ++more;
            }
        }
    }
    if (warnings != nullptr && more > 0)
        std::fprintf(warnings, "... and %d more warnings of the parameter sets\n", more);
}

// Works from the plan's texts without changing them, so draws can be asked for in any order.
// Neither index is checked: the plan must hold a set for draw i.
RunInput draw_input(const EnsemblePlan& plan, std::size_t s, std::size_t i) {
    RunInput input;
    const InputTexts texts =
        apply_overrides(plan.scenarios[s].texts, plan.parameter_sets.sets[i], &input);
    if (texts.errors > 0) {
        InputCheck check(true, nullptr, nullptr);
        read_input(input, texts, check);
    }
    return input;
}

void write_parameter_sets_csv(const EnsemblePlan& plan) {
    const DrawSets& sets = plan.parameter_sets;
    TableFile table((plan.dir / "parameter_sets.csv").string(), LinkRule::refuse);
    std::string& out = table.buffer();
    const bool futures = !plan.future_seeds.empty();
    out += futures ? "draw,seed,future_seed" : "draw,seed";
    for (const std::string& name : sets.names) out += "," + csv_field(name);
    out += "\n";
    // Seeds come from the plan, not from the sets, so the file has them even when the sets were
    // sampled.
    for (std::size_t i = 0; i < plan.draws(); ++i) {
        out += std::to_string(i) + "," + std::to_string(plan.seeds[i]);
        if (futures) out += "," + std::to_string(plan.future_seeds[i]);
        for (const std::string& name : sets.names) {
            // The last override of a name wins, and a name that this set lacks leaves an empty
            // cell.
            std::string value;
            for (const Override& o : sets.sets[i])
                if (o.name == name) value = o.value;
            out += "," + csv_field(value);
        }
        out += "\n";
        table.flush_if_full();
    }
    table.commit();
}

// A missing file, or one whose existence cannot be determined, gives an empty list and leaves
// *future_seed unwritten, so the caller must initialise it.
std::vector<Override> parameter_set_of(const std::filesystem::path& dir, std::size_t draw,
                                       std::int32_t* future_seed) {
    const std::filesystem::path path = dir / "parameter_sets.csv";
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return {};
    const ParameterSets sets = read_parameter_sets(path.string());
    // Draws count from 0: a file of 100 sets has draws 0 to 99.
    if (draw >= sets.sets.size())
        throw Fatal(path.string() + " has no set of draw " + std::to_string(draw) + "\n");
    if (future_seed != nullptr)
        *future_seed = sets.future_seeds.empty() ? 0 : sets.future_seeds[draw];
    return sets.sets[draw];
}

}  // namespace kes
