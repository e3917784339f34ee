#include "report/detailed_tables.h"

#include <cstdint>

namespace kes {
namespace {

constexpr const char* kMonthName[12] = {"January",   "February", "March",    "April",
                                        "May",       "June",     "July",     "August",
                                        "September", "October",  "November", "December"};
constexpr const char* kSexLabel[3] = {"men     ", "women   ", "total   "};

double d(float x) { return static_cast<double>(x); }

// The rows of one age table: the age classes, an empty line, the "Total" row.
template <class Row>
void age_rows(std::FILE* out, const ReportLayout& layout, Row row) {
    const int n = layout.n();
    for (int j = 0; j < n; ++j) row(static_cast<std::size_t>(j));
    std::fprintf(out, "\n");
    row(static_cast<std::size_t>(n));
}

// Rows of a count and its percentage for men, women and total.
void count_rows(std::FILE* out, const ReportLayout& layout, const SurveyRecord& record,
                const SurveyValues& values, std::vector<std::int32_t> SexBlock::*count,
                std::vector<float> Prevalences::*proportion) {
    const auto& men = record.sex[0].*count;
    const auto& women = record.sex[1].*count;
    const auto& total = record.sex[2].*count;
    const auto& men_p = values.sex[0].*proportion;
    const auto& women_p = values.sex[1].*proportion;
    const auto& total_p = values.sex[2].*proportion;
    age_rows(out, layout, [&](std::size_t j) {
        std::fprintf(out, "%s,%d,%.3f,%d,%.3f,%d,%.3f\n", layout.age_label[j].c_str(), men[j],
                     100.0 * d(men_p[j]), women[j], 100.0 * d(women_p[j]), total[j],
                     100.0 * d(total_p[j]));
    });
}

// Rows of a count and its percentage for men alone.
void men_rows(std::FILE* out, const ReportLayout& layout, const SurveyRecord& record,
              const SurveyValues& values, std::vector<std::int32_t> SexBlock::*count,
              std::vector<float> Prevalences::*proportion) {
    const auto& men = record.sex[0].*count;
    const auto& men_p = values.sex[0].*proportion;
    age_rows(out, layout, [&](std::size_t j) {
        std::fprintf(out, "%s,%d,%.3f\n", layout.age_label[j].c_str(), men[j], 100.0 * d(men_p[j]));
    });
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
    std::fprintf(out, "\n");
    std::fprintf(out, "\n");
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
    std::fprintf(out, "\n");
    std::fprintf(out, "\n");
}

// Its own layout: class labels on one line, then per sex a row per cell with
// no empty line above "Total", and a single empty line after the table.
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
    std::fprintf(out, "\n");
    std::fprintf(out, "\n");
}

// The rows of a mean for men, women and total, scaled.
void mean_rows4(std::FILE* out, const ReportLayout& layout, const SurveyRecord& record,
                std::vector<float> SexBlock::*mean, double scale) {
    const auto& men = record.sex[0].*mean;
    const auto& women = record.sex[1].*mean;
    const auto& total = record.sex[2].*mean;
    age_rows(out, layout, [&](std::size_t j) {
        std::fprintf(out, "%s,%.4f,%.4f,%.4f\n", layout.age_label[j].c_str(), scale * d(men[j]),
                     scale * d(women[j]), scale * d(total[j]));
    });
}

}  // namespace

void write_detailed_block(std::FILE* out, const ReportLayout& layout, const SurveyRecord& record,
                          const SurveyValues& values) {
    // Times are calendar months; the remainder is kept in 0..11 for any time.
    const int month = ((record.time % 12) + 12) % 12;
    std::fprintf(out, "Survey %s %d\n", kMonthName[month], record.time / 12);
    std::fprintf(out, "\n");

    examined_table(out, layout, record);

    std::fprintf(out, "Number (and %%) with positive bloodsmear (%.1f cmm blood)\n",
                 20.0 * d(record.blood_volume));
    std::fprintf(out, "Age-class,men,%%,women,%%,total,%%\n");
    count_rows(out, layout, record, values, &SexBlock::mf_positive, &Prevalences::mf_prevalence);
    std::fprintf(out, "Standardized prevalence,,,,,,%.3f\n", d(values.std_mf_prevalence));
    std::fprintf(out, "\n");
    std::fprintf(out, "\n");

    mf_mean_table(out, layout, record);

    frequency_table(out, layout, record);

    std::fprintf(out, "Number (and %%) with at least one adult male or female worm\n");
    std::fprintf(out, "Age-class,men,%%,women,%%,total,%%\n");
    count_rows(out, layout, record, values, &SexBlock::with_worms, &Prevalences::worm_prevalence);
    std::fprintf(out, "Standardized prevalence,,,,,,%.3f\n", d(values.std_worm_prevalence));
    std::fprintf(out, "\n");
    std::fprintf(out, "\n");

    std::fprintf(out, "Arithmetic mean number of adult worms\n");
    std::fprintf(out, "Age-class,men,women,total\n");
    mean_rows4(out, layout, record, &SexBlock::worm_mean, 1.0);
    std::fprintf(out, "\n");
    std::fprintf(out, "\n");

    std::fprintf(out, "Number (and %%) with hydrocele (men only)\n");
    std::fprintf(out, "Age-class,nr.,%%\n");
    men_rows(out, layout, record, values, &SexBlock::hydrocele, &Prevalences::hydrocele_prevalence);
    std::fprintf(out, "Stand. prevalence,,%.3f\n", d(values.std_hydrocele_prevalence));
    std::fprintf(out, "\n");
    std::fprintf(out, "\n");

    std::fprintf(out, "Number (and %%) with lymphoedema\n");
    std::fprintf(out, "Age-class,men,%%,women,%%,total,%%\n");
    count_rows(out, layout, record, values, &SexBlock::lymphoedema,
               &Prevalences::lymphoedema_prevalence);
    std::fprintf(out, "Standardized prevalence,,,,,,%.3f\n", d(values.std_lymphoedema_prevalence));
    std::fprintf(out, "\n");
    std::fprintf(out, "\n");

    std::fprintf(out, "Number (and %%) with both microfilaraemia and hydrocele (men only)\n");
    std::fprintf(out, "Age-class,nr.,%%\n");
    men_rows(out, layout, record, values, &SexBlock::hydrocele_and_mf,
             &Prevalences::hydrocele_mf_prevalence);
    std::fprintf(out, "Stand. prevalence,,%.3f\n", d(values.std_hydrocele_mf_prevalence));
    std::fprintf(out, "\n");
    std::fprintf(out, "\n");

    std::fprintf(out, "Number (and %%) with both microfilaraemia and lymphoedema\n");
    std::fprintf(out, "Age-class,men,%%,women,%%,total,%%\n");
    count_rows(out, layout, record, values, &SexBlock::lymphoedema_and_mf,
               &Prevalences::lymphoedema_mf_prevalence);
    std::fprintf(out, "Standardized prevalence,,,,,,%.3f\n",
                 d(values.std_lymphoedema_mf_prevalence));
    std::fprintf(out, "\n");
    std::fprintf(out, "\n");

    std::fprintf(out, "Force-of-infection I (mean no. of adult worms per year * 100)\n");
    std::fprintf(out, "Age-class,men,women,total\n");
    mean_rows4(out, layout, record, &SexBlock::foi_worms, 100.0);
    std::fprintf(out, "\n");
    std::fprintf(out, "\n");

    std::fprintf(out, "Force-of-infection II (mean no. of L3-larvae per year)\n");
    std::fprintf(out, "Age-class,men,women,total\n");
    const auto& men = record.sex[0].foi_larvae;
    const auto& women = record.sex[1].foi_larvae;
    const auto& total = record.sex[2].foi_larvae;
    age_rows(out, layout, [&](std::size_t j) {
        std::fprintf(out, "%s,%.3f,%.3f,%.3f\n", layout.age_label[j].c_str(), d(men[j]),
                     d(women[j]), d(total[j]));
    });
    std::fprintf(out, "\n");
    std::fprintf(out, "\n");

    for (int i = 0; i < 80; ++i) std::fprintf(out, "-");
    std::fprintf(out, "\n");
    std::fprintf(out, "\n");
    std::fprintf(out, "\n");
}

}  // namespace kes
