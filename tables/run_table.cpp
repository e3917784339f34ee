/*
 * Turns one crude output file into a long CSV table, survey by survey: the layout built from the
 * file's header gives the row keys, and each record read supplies the values to pair with them.
 */
#include "tables/run_table.h"

#include <memory>

#include "format/kof_format.h"
#include "system/fatal.h"
#include "system/file_names.h"
#include "tables/kof_reading.h"
#include "tables/long_rows.h"
#include "tables/table_file.h"

namespace kes {

std::string scenario_of(const std::string& name) {
    const std::size_t slash = name.find_last_of('/');
    const std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
    // The name ends at the first dot, not the last, so "runs/a.b.kof" gives "a"; with no dot the
    // whole component stays.
    return last.substr(0, last.find('.'));
}

void write_run_table(const std::string& kof_path, const std::string& csv_path,
                     const std::string& scenario) {
    CrudeFile crude(kof_path);
    const CrudeHeader& header = crude.header();
    const LongLayout layout(header);
    TableFile table(csv_path);
    std::string& out = table.buffer();
    out += "scenario,year,sex,age_start,age_end,measure,value\n";
    const std::string name = csv_field(scenario) + ",";
    SurveyRecord record;
    std::vector<TableValue> values;
    while (crude.next(record)) {
        layout.values(record, values);
        const std::string prefix = name + year_text(record.time) + ",";
        for (std::size_t k = 0; k < values.size(); ++k) {
            out += prefix;
            out += layout.key(k);
            out += ',';
            append_value(out, values[k]);
            out += '\n';
        }
        table.flush_if_full();
    }
    // Reached only when every record was read; an exception earlier leaves the table uncommitted.
    table.commit();
}

}  // namespace kes
