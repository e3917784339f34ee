/*
 * Turns crude survey records into rows of text keys and typed values, and numbers into text. The
 * LongLayout constructor walks sex, then age class with the all-ages cell last, then measure, and
 * adds one key a step; values() walks a record in the same nesting. Value k belongs to key k only
 * while both orders agree, so a change to the name arrays needs the matching change in values(). A
 * layout is built from the header and then only read.
 */
#include "tables/long_rows.h"

#include <charconv>
#include <cstdio>
#include <iterator>

namespace kes {

void append_real(std::string& out, double value) {
    // The shortest form of a double takes at most 24 characters, so the buffer is large enough and
    // the error code needs no look. to_chars writes no closing null, hence the append up to
    // res.ptr.
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
}

void append_value(std::string& out, const TableValue& value) {
    char buf[32];
    switch (value.kind) {
    case TableValue::Kind::empty:
        return;
    case TableValue::Kind::integer: {
        const auto res = std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(value.x));
        out.append(buf, res.ptr);
        return;
    }
    case TableValue::Kind::single: {
        // Narrowed to float first, since the digits depend on the type: the float 0.1 printed as a
        // double would read 0.10000000149011612.
        const auto res = std::to_chars(buf, buf + sizeof buf, static_cast<float>(value.x));
        out.append(buf, res.ptr);
        return;
    }
    case TableValue::Kind::real:
        append_real(out, value.x);
        return;
    }
}

std::string year_text(std::int32_t time) {
    char buf[32];
    // Month 24001 gives 2000.08 and month 24006 gives 2000.50. Neighbouring months lie 0.083
    // apart, so two decimals are enough for parse_month in programme_tables.cpp to find the month
    // again.
    std::snprintf(buf, sizeof buf, "%.2f", time / 12.0);
    return buf;
}

std::string csv_field(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

namespace {

// The measures of one cell, in row order: the counts, the mf-count classes
// (named from the header), the means and sums, the prevalences.
const char* const kFixedCounts[] = {"examined",          "mf_positive", "with_worms",
                                    "hydrocele",         "lymphoedema", "hydrocele_and_mf",
                                    "lymphoedema_and_mf"};
const char* const kMeans[] = {"worm_mean", "mf_count_mean", "mf_count_geomean", "foi_worms",
                              "foi_larvae"};
// Formed from the measures before them (LongLayout::values).
const char* const kFormed[] = {"worm_sum",
                               "mf_count_sum",
                               "mf_prevalence",
                               "worm_prevalence",
                               "hydrocele_prevalence",
                               "lymphoedema_prevalence",
                               "hydrocele_mf_prevalence",
                               "lymphoedema_mf_prevalence"};
// n_recorded_measures() takes this constant off the number of names; a name added to kFormed alone
// would shift the border between recorded and formed measures.
static_assert(std::size(kFormed) == LongLayout::kFormedMeasures);

const char* const kSexLabel[3] = {"male", "female", "both"};

TableValue count(std::int32_t v) { return {static_cast<double>(v), TableValue::Kind::integer}; }
TableValue single(float v) { return {static_cast<double>(v), TableValue::Kind::single}; }
TableValue real(double v) { return {v, TableValue::Kind::real}; }

TableValue share(std::int32_t part, std::int32_t whole) {
    // With nobody examined the value stays empty, which is written as nothing, instead of a NaN
    // from 0 / 0.
    if (whole == 0) return {};
    return real(static_cast<double>(part) / static_cast<double>(whole));
}

}  // namespace

LongLayout::LongLayout(const CrudeHeader& header)
    : n_(header.n_age_classes), m_(header.n_mf_classes) {
    for (const char* name : kFixedCounts) measure_names_.emplace_back(name);
    for (int k = 0; k < m_; ++k) {
        const auto kk = static_cast<std::size_t>(k);
        // A class ends one below the next bound: bounds 1 and 10 give mf_count_1_to_9. The last
        // class has no next bound and ends in _plus.
        std::string name = "mf_count_" + std::to_string(header.mf_class_bound[kk]);
        if (k + 1 < m_)
            name += "_to_" +
                    std::to_string(static_cast<std::int64_t>(header.mf_class_bound[kk + 1]) - 1);
        else
            name += "_plus";
        measure_names_.push_back(std::move(name));
    }
    for (const char* name : kMeans) measure_names_.emplace_back(name);
    for (const char* name : kFormed) measure_names_.emplace_back(name);

    for (int s = 0; s < 3; ++s) {
        for (int c = 0; c <= n_; ++c) {
            std::string ages;
            if (c == n_) {
                ages = "0,";
            } else {
                const auto cc = static_cast<std::size_t>(c);
                // A class starts at the bound of the one before it, the first at 0: bounds 5 and
                // 10 give "0,5" and "5,10".
                ages = std::to_string(c == 0 ? 0 : header.age_class_bound[cc - 1]) + "," +
                       std::to_string(header.age_class_bound[cc]);
            }
            cell_keys_.push_back(std::string(kSexLabel[s]) + "," + ages);
            for (const std::string& name : measure_names_) {
                keys_no_sex_.push_back(ages + "," + name);
                keys_.push_back(std::string(kSexLabel[s]) + "," + keys_no_sex_.back());
                sex_.push_back(s);
            }
        }
    }
}

void LongLayout::values(const SurveyRecord& record, std::vector<TableValue>& out) const {
    out.clear();
    out.reserve(keys_.size());
    const auto m = static_cast<std::size_t>(m_);
    for (const SexBlock& b : record.sex) {
        for (std::size_t c = 0; c <= static_cast<std::size_t>(n_); ++c) {
            out.push_back(count(b.examined[c]));
            out.push_back(count(b.mf_positive[c]));
            out.push_back(count(b.with_worms[c]));
            out.push_back(count(b.hydrocele[c]));
            out.push_back(count(b.lymphoedema[c]));
            out.push_back(count(b.hydrocele_and_mf[c]));
            out.push_back(count(b.lymphoedema_and_mf[c]));
            // One flat array holds the classes of cell after cell: with m = 4, class 1 of cell 2
            // is at 2 * 4 + 1 = 9.
            for (std::size_t k = 0; k < m; ++k) out.push_back(count(b.mf_count_freq[c * m + k]));
            out.push_back(single(b.worm_mean[c]));
            out.push_back(single(b.mf_arithmetic_mean[c]));
            out.push_back(single(b.mf_geometric_mean[c]));
            out.push_back(single(b.foi_worms[c]));
            out.push_back(single(b.foi_larvae[c]));
            out.push_back(real(static_cast<double>(b.worm_mean[c]) * b.examined[c]));
            // Multiplied by the mf positives, not by the examined as the worm mean is, so the mean
            // is taken as one over the positives.
            out.push_back(real(static_cast<double>(b.mf_arithmetic_mean[c]) * b.mf_positive[c]));
            out.push_back(share(b.mf_positive[c], b.examined[c]));
            out.push_back(share(b.with_worms[c], b.examined[c]));
            out.push_back(share(b.hydrocele[c], b.examined[c]));
            out.push_back(share(b.lymphoedema[c], b.examined[c]));
            out.push_back(share(b.hydrocele_and_mf[c], b.examined[c]));
            out.push_back(share(b.lymphoedema_and_mf[c], b.examined[c]));
        }
    }
}

WholePopulation whole_population(const CrudeHeader& header, const SurveyRecord& record) {
    // The index one past the last age class is the all-ages cell.
    const auto all = static_cast<std::size_t>(header.n_age_classes);
    const SexBlock& b = record.sex[kBothSexes];
    return {b.examined[all], b.mf_positive[all], b.with_worms[all]};
}

}  // namespace kes
