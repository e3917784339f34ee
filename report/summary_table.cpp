/*
 * Writes the summary table as comma-separated text: three heading lines and an empty one, then one
 * line per survey with its all-ages results. Heads and rows share 13 columns, so a column added to
 * one must be added to the other.
 */
#include "report/summary_table.h"

namespace kes {

void write_summary_header(std::FILE* out) {
    std::fprintf(out, "time,nr.,Mf-prevalence,,Mean Mf-density,,");
    std::fprintf(out, "Prev. hydrocele,,Prev. lymphoedema,,Prev. worms,,Aritm. mean\n");
    std::fprintf(out, "(years),examined,crude,standar-,(Mf-positives),,(males),,");
    std::fprintf(out, "crude,stand.,crude,stand.,no. of adult worms\n");
    std::fprintf(out, ",,,dized,arithm.,geom.,crude,stand.\n\n");
}

void write_summary_row(std::FILE* out, const ReportLayout& layout, const SurveyRecord& record,
                       const SurveyValues& values) {
    // Index n is the all-ages cell, after the classes 0 to n - 1.
    const auto all = static_cast<std::size_t>(layout.n());
    const SexBlock& total = record.sex[2];
    const Prevalences& men_p = values.sex[0];
    const Prevalences& total_p = values.sex[2];
    auto d = [](float x) { return static_cast<double>(x); };
    // Time is in months: 30 prints as 2.50 years. Crude prevalences are proportions and need the
    // factor 100; the standardised ones are already percentages.
    std::fprintf(out, "%.2f,%d,%.3f,%.3f,", record.time / 12.0, total.examined[all],
                 100.0 * d(total_p.mf_prevalence[all]), d(values.std_mf_prevalence));
    std::fprintf(out, "%.4f,%.4f,", d(total.mf_arithmetic_mean[all]),
                 d(total.mf_geometric_mean[all]));
    std::fprintf(out, "%.3f,%.3f,%.3f,%.3f,", 100.0 * d(men_p.hydrocele_prevalence[all]),
                 d(values.std_hydrocele_prevalence), 100.0 * d(total_p.lymphoedema_prevalence[all]),
                 d(values.std_lymphoedema_prevalence));
    std::fprintf(out, "%.3f,%.3f,%.4f\n", 100.0 * d(total_p.worm_prevalence[all]),
                 d(values.std_worm_prevalence), d(total.worm_mean[all]));
}

}  // namespace kes
