#pragma once
// cells.csv: every value of draws.csv in about a tenth of the space. One row
// per draw, survey, sex and age class (the cell), a column per measure:
//   scenario,draw,year,sex,age_start,age_end,examined,…,foi_larvae
//   [,antigen_tested,antigen_positive][,rounds_given,…,mda_restarted]
// Left out, as they are formed from what is there: the seed (seeds.csv), the
// sums and the prevalences of the crude output files (LongLayout's formed
// measures) and the antigen prevalence. A cell's antigen counts stand in the
// row of the crude output file's cell of the same survey month, sex and ages;
// an antigen cell that has none (the TAS ages, a survey month of its own)
// has a row of its own. The programme's per-survey measures stand in the
// row of both sexes and all ages. A column a row has no value for is empty.
// docs/tables.md says how each value of draws.csv is found again.
#include <cstdint>
#include <string>
#include <vector>

#include "format/kof_format.h"
#include "tables/long_rows.h"
#include "tables/programme_tables.h"

namespace kes {

class CellLayout {
public:
    // The columns of the ensemble's scenarios: the mf-count classes of them
    // all (by name, in the order first met), and the programme's columns
    // when a scenario has those side files.
    CellLayout(const std::vector<CrudeHeader>& headers, const std::vector<ProgrammeFiles>& files);

    // The header line, ending in a line end.
    std::string header_line() const;

    // What one draw of scenario `scenario` (its index among the headers) adds.
    struct Draw {
        std::string prefix;  // "scenario,draw,"
        const std::vector<SurveyRecord>* records = nullptr;
        const std::vector<AntigenCell>* antigen_cells = nullptr;  // null: no antigen file
        const AntigenDraw* antigen = nullptr;
        const DrawProgramme* programme = nullptr;  // null: neither rounds nor TAS file
    };
    // Appends the rows of one draw to `out`.
    void append_rows(std::string& out, std::size_t scenario, const Draw& draw) const;

private:
    struct Scenario {
        CrudeHeader header;
        LongLayout layout;
        std::vector<int> mf_column;  // per mf class of the union: this scenario's class, or -1
        ProgrammeFiles files;
    };
    std::vector<Scenario> scenarios_;
    std::vector<std::string> mf_names_;  // the union of the mf-count classes
    bool antigen_ = false;
    // Per programme measure (kProgrammeMeasures): a column of the table.
    std::vector<bool> programme_columns_;
};

}  // namespace kes
