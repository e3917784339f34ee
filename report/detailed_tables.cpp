#include "report/detailed_tables.h"

#include <cstdint>

namespace kes {
namespace {

constexpr const char* kMonthName[12] = {"January",   "February", "March",    "April",
                                        "May",       "June",     "July",     "August",
                                        "September", "October",  "November", "December"};
constexpr const char* kSexLabel[3] = {"men     ", "women   ", "total   "};

double d(float x) { return static_cast<double>(x); }

// Each table writer below writes a title, column heads and rows; the block
// closes every table with two line ends.

// The rows of one age table: the age classes, an empty line, the "Total" row.
template <class Row>
void age_rows(std::FILE* out, const ReportLayout& layout, Row row) {
    const int n = layout.n();
    for (int j = 0; j < n; ++j) row(static_cast<std::size_t>(j));
    std::fprintf(out, "\n");
    row(static_cast<std::size_t>(n));
}

void examined_table(std::FILE* out, const ReportLayout& layout, const SurveyRecord& record) {
    const auto& men = record.sex[0].examined;
    const auto& women = record.sex[1].examined;
    const auto& total = record.sex[2].examined;
    const std::int32_t all = total[static_cast<std::size_t>(layout.n())];
    // Shares of everybody examined in the survey; nobody examined gives 0.
    const double q = all > 0 ? all * 0.01 : 0.01;
    std::fprintf(out, "Population examined\n");
    std::fprintf(out, "Age-class,men,%%,women,%%,total,%%\n");
    age_rows(out, layout, [&](std::size_t j) {
        std::fprintf(out, "%s,%d,%.1f,%d,%.1f,%d,%.1f\n", layout.age_label[j].c_str(), men[j],
                     men[j] / q, women[j], women[j] / q, total[j], total[j] / q);
    });
}

void mf_mean_table(std::FILE* out, const ReportLayout& layout, const SurveyRecord& record) {
    const SexBlock& men = record.sex[0];
    const SexBlock& women = record.sex[1];
    const SexBlock& total = record.sex[2];
    std::fprintf(out, "Mean number of microfilariae per bloodsmear (Mf-positives only)\n");
    std::fprintf(out, "Age-class,men,,women,,total\n");
    std::fprintf(out, ",arithm.,geom.,arithm.,geom.,arithm.,geom.\n");
    age_rows(out, layout, [&](std::size_t j) {
        std::fprintf(out, "%s,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f\n", layout.age_label[j].c_str(),
                     d(men.mf_arithmetic_mean[j]), d(men.mf_geometric_mean[j]),
                     d(women.mf_arithmetic_mean[j]), d(women.mf_geometric_mean[j]),
                     d(total.mf_arithmetic_mean[j]), d(total.mf_geometric_mean[j]));
    });
}

// Its own layout: class labels on one line, then per sex a row per cell with
// no empty line above "Total". Each row starts with its line end, so the two
// line ends that close every table leave a single empty line after this one.
void frequency_table(std::FILE* out, const ReportLayout& layout, const SurveyRecord& record) {
    const int n = layout.n();
    const int m = layout.m();
    const auto& bound = layout.header.mf_class_bound;
    std::fprintf(out, "Frequency distribution of Mf-counts\n,,number of Mf per bloodsmear\n,");
    for (int k = 0; k < m; ++k) {
        const auto kk = static_cast<std::size_t>(k);
        const std::int32_t lower = bound[kk];
        if (k == m - 1) {
            std::fprintf(out, ", %d+", lower);
        } else {
            // In 64 bits, so that no bound read from a damaged file overflows.
            const std::int64_t upper = static_cast<std::int64_t>(bound[kk + 1]) - 1;
            if (upper == lower)
                std::fprintf(out, ", %d-", lower);
            else
                std::fprintf(out, ", %d-%lld", lower, static_cast<long long>(upper));
        }
    }
    for (std::size_t s = 0; s < 3; ++s) {
        const auto& freq = record.sex[s].mf_count_freq;
        std::fprintf(out, "\n\n%s,age-class", kSexLabel[s]);
        for (int j = 0; j <= n; ++j) {
            std::fprintf(out, "\n,%s", layout.age_label[static_cast<std::size_t>(j)].c_str());
            const std::size_t row = static_cast<std::size_t>(j) * static_cast<std::size_t>(m);
            for (int k = 0; k < m; ++k)
                std::fprintf(out, ",%d", freq[row + static_cast<std::size_t>(k)]);
        }
    }
}

// A table of counts with their percentage and the age-standardised
// prevalence: by men, women and total, or for men alone.
struct CountTable {
    const char* title;
    bool men_only;
    std::vector<std::int32_t> SexBlock::*count;
    std::vector<float> Prevalences::*percentage;
    float SurveyValues::*standardized;
};

// A table of means for men, women and total, scaled, with `decimals` places.
struct MeanTable {
    const char* title;
    std::vector<float> SexBlock::*mean;
    double scale;
    int decimals;
};

void count_table(std::FILE* out, const ReportLayout& layout, const SurveyRecord& record,
                 const SurveyValues& values, const CountTable& table) {
    const auto& men = record.sex[0].*table.count;
    const auto& men_p = values.sex[0].*table.percentage;
    std::fprintf(out, "%s\n", table.title);
    if (table.men_only) {
        std::fprintf(out, "Age-class,nr.,%%\n");
        age_rows(out, layout, [&](std::size_t j) {
            std::fprintf(out, "%s,%d,%.3f\n", layout.age_label[j].c_str(), men[j],
                         100.0 * d(men_p[j]));
        });
        std::fprintf(out, "Stand. prevalence,,%.3f\n", d(values.*table.standardized));
        return;
    }
    const auto& women = record.sex[1].*table.count;
    const auto& total = record.sex[2].*table.count;
    const auto& women_p = values.sex[1].*table.percentage;
    const auto& total_p = values.sex[2].*table.percentage;
    std::fprintf(out, "Age-class,men,%%,women,%%,total,%%\n");
    age_rows(out, layout, [&](std::size_t j) {
        std::fprintf(out, "%s,%d,%.3f,%d,%.3f,%d,%.3f\n", layout.age_label[j].c_str(), men[j],
                     100.0 * d(men_p[j]), women[j], 100.0 * d(women_p[j]), total[j],
                     100.0 * d(total_p[j]));
    });
    std::fprintf(out, "Standardized prevalence,,,,,,%.3f\n", d(values.*table.standardized));
}

void mean_table(std::FILE* out, const ReportLayout& layout, const SurveyRecord& record,
                const MeanTable& table) {
    const auto& men = record.sex[0].*table.mean;
    const auto& women = record.sex[1].*table.mean;
    const auto& total = record.sex[2].*table.mean;
    const int p = table.decimals;
    std::fprintf(out, "%s\n", table.title);
    std::fprintf(out, "Age-class,men,women,total\n");
    age_rows(out, layout, [&](std::size_t j) {
        std::fprintf(out, "%s,%.*f,%.*f,%.*f\n", layout.age_label[j].c_str(), p,
                     table.scale * d(men[j]), p, table.scale * d(women[j]), p,
                     table.scale * d(total[j]));
    });
}

// The tables of a block, in their order. The smear table's title carries the
// blood volume of the record and is written by the block itself.
enum class Table { examined, smear, mf_means, frequencies, counts, means };

struct TableEntry {
    Table kind;
    CountTable counts{};  // Table::smear, Table::counts
    MeanTable means{};    // Table::means
};

const TableEntry kBlockTables[] = {
    {Table::examined},
    {Table::smear,
     {nullptr, false, &SexBlock::mf_positive, &Prevalences::mf_prevalence,
      &SurveyValues::std_mf_prevalence}},
    {Table::mf_means},
    {Table::frequencies},
    {Table::counts,
     {"Number (and %) with at least one adult male or female worm", false, &SexBlock::with_worms,
      &Prevalences::worm_prevalence, &SurveyValues::std_worm_prevalence}},
    {Table::means, {}, {"Arithmetic mean number of adult worms", &SexBlock::worm_mean, 1.0, 4}},
    {Table::counts,
     {"Number (and %) with hydrocele (men only)", true, &SexBlock::hydrocele,
      &Prevalences::hydrocele_prevalence, &SurveyValues::std_hydrocele_prevalence}},
    {Table::counts,
     {"Number (and %) with lymphoedema", false, &SexBlock::lymphoedema,
      &Prevalences::lymphoedema_prevalence, &SurveyValues::std_lymphoedema_prevalence}},
    {Table::counts,
     {"Number (and %) with both microfilaraemia and hydrocele (men only)", true,
      &SexBlock::hydrocele_and_mf, &Prevalences::hydrocele_mf_prevalence,
      &SurveyValues::std_hydrocele_mf_prevalence}},
    {Table::counts,
     {"Number (and %) with both microfilaraemia and lymphoedema", false,
      &SexBlock::lymphoedema_and_mf, &Prevalences::lymphoedema_mf_prevalence,
      &SurveyValues::std_lymphoedema_mf_prevalence}},
    {Table::means,
     {},
     {"Force-of-infection I (mean no. of adult worms per year * 100)", &SexBlock::foi_worms, 100.0,
      4}},
    {Table::means,
     {},
     {"Force-of-infection II (mean no. of L3-larvae per year)", &SexBlock::foi_larvae, 1.0, 3}},
};

}  // namespace

void write_detailed_block(std::FILE* out, const ReportLayout& layout, const SurveyRecord& record,
                          const SurveyValues& values) {
    // Times are calendar months; the remainder is kept in 0..11 for any time.
    const int month = ((record.time % 12) + 12) % 12;
    std::fprintf(out, "Survey %s %d\n", kMonthName[month], record.time / 12);
    std::fprintf(out, "\n");

    char smear_title[192];  // room for any float
    std::snprintf(smear_title, sizeof smear_title,
                  "Number (and %%) with positive bloodsmear (%.1f cmm blood)",
                  20.0 * d(record.blood_volume));

    for (const TableEntry& table : kBlockTables) {
        switch (table.kind) {
        case Table::examined:
            examined_table(out, layout, record);
            break;
        case Table::smear: {
            CountTable smear = table.counts;
            smear.title = smear_title;
            count_table(out, layout, record, values, smear);
            break;
        }
        case Table::mf_means:
            mf_mean_table(out, layout, record);
            break;
        case Table::frequencies:
            frequency_table(out, layout, record);
            break;
        case Table::counts:
            count_table(out, layout, record, values, table.counts);
            break;
        case Table::means:
            mean_table(out, layout, record, table.means);
            break;
        }
        std::fprintf(out, "\n\n");  // the two line ends that close every table
    }

    for (int i = 0; i < 80; ++i) std::fprintf(out, "-");
    std::fprintf(out, "\n");
    std::fprintf(out, "\n");
    std::fprintf(out, "\n");
}

}  // namespace kes
