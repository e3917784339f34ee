/*
 * Turns a file name, a choice text and the crude counts into what the table writers print.
 * make_layout builds the row labels and weight total from the header, and has to run before
 * derive_values, which takes that layout for each survey record. derive_values first fills the
 * proportions per sex and then weights them into the standardised percentages. Nothing is kept
 * between calls: results go into the caller's objects, which can be filled again for the next
 * record.
 */
#include "report/report_input.h"

#include "system/file_names.h"

#include <charconv>
#include <climits>
#include <cstdio>

namespace kes {

ReportNames report_names(const std::string& name) {
    ReportNames names;
    const std::size_t dot = extension_dot(name);
    names.crude_file = dot == std::string::npos ? name + ".kof" : name;
    // Without a dot, substr(0, npos) copies the whole name, so "run1" gives run1.kof, run1 and
    // run1.prn.
    names.base_name = name.substr(0, dot);
    names.table_file = names.base_name + ".prn";
    return names;
}

bool parse_choice(const std::string& text, int& choice) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && blank(text[first])) ++first;
    while (last > first && blank(text[last - 1])) --last;
    bool negative = false;
    if (first < last && (text[first] == '+' || text[first] == '-')) {
        negative = text[first] == '-';
        ++first;
    }
    if (first == last) return false;
    for (std::size_t i = first; i < last; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    long long value = 0;
    // The sign is already taken off, as from_chars accepts no '+', and only digits are left, so
    // the one error still possible is a number too large for long long.
    const auto [end, error] = std::from_chars(text.data() + first, text.data() + last, value);
    if (error == std::errc::result_out_of_range || value > INT_MAX) {
        choice = negative ? INT_MIN : INT_MAX;
        return true;
    }
    (void)end;
    // The magnitude is at most INT_MAX here, so the negation cannot overflow; "-2147483648" was
    // already held as INT_MIN above.
    choice = static_cast<int>(negative ? -value : value);
    return true;
}

void make_layout(const CrudeHeader& header, ReportLayout& layout) {
    layout.header = header;
    const int n = header.n_age_classes;
    layout.age_label.assign(static_cast<std::size_t>(n) + 1, std::string());
    char text[32];
    for (int j = 0; j < n; ++j) {
        // Each bound is the first age of the next class, so bounds 5 and 10 give the labels "  0 -
        // 4" and "  5 -  9".
        const int lower = j == 0 ? 0 : header.age_class_bound[static_cast<std::size_t>(j - 1)];
        const long long upper =
            static_cast<long long>(header.age_class_bound[static_cast<std::size_t>(j)]) - 1;
        std::snprintf(text, sizeof text, "%3d -%3lld", lower, upper);
        layout.age_label[static_cast<std::size_t>(j)] = text;
    }
    layout.age_label[static_cast<std::size_t>(n)] = "Total";
    // Reset because the loop below only adds: a layout used a second time would otherwise keep the
    // old total.
    layout.weight_sum = 0;
    for (int j = 0; j < n; ++j) layout.weight_sum += header.std_weight[static_cast<std::size_t>(j)];
}

namespace {

void proportions(const std::vector<std::int32_t>& count, const std::vector<std::int32_t>& examined,
                 std::vector<float>& out) {
    out.resize(count.size());
    for (std::size_t j = 0; j < count.size(); ++j) {
        // The divisor 1 avoids a division by zero: 0 of 0 examined gives 0, while 3 of 12 gives
        // 0.25. Both vectors need the same length, as only that of count is looked at.
        const std::int32_t d = examined[j] == 0 ? 1 : examined[j];
        out[j] = static_cast<float>(static_cast<double>(count[j]) / static_cast<double>(d));
    }
}

// Direct standardisation over the age classes (the all-ages cell takes no
// part): the weighted sum in a float that rounds at every addition, divided by
// one hundredth of the weight total. No weight at all gives 0.
float standardised(const ReportLayout& layout, const std::vector<float>& proportion) {
    if (layout.weight_sum == 0) return 0.0f;
    float sum = 0.0f;
    for (int j = 0; j < layout.n(); ++j) {
        const auto k = static_cast<std::size_t>(j);
        sum = static_cast<float>(static_cast<double>(sum) +
                                 static_cast<double>(layout.header.std_weight[k]) *
                                     static_cast<double>(proportion[k]));
    }
    // The factor 0.01 makes the result a percentage. Weights 30 and 70 with proportions 0.1 and
    // 0.2 sum to 17, and 17 / (100 * 0.01) is 17 percent.
    return static_cast<float>(static_cast<double>(sum) /
                              (static_cast<double>(layout.weight_sum) * 0.01));
}

}  // namespace

void derive_values(const ReportLayout& layout, const SurveyRecord& record, SurveyValues& values) {
    for (std::size_t s = 0; s < 3; ++s) {
        const SexBlock& b = record.sex[s];
        Prevalences& p = values.sex[s];
        proportions(b.mf_positive, b.examined, p.mf_prevalence);
        proportions(b.with_worms, b.examined, p.worm_prevalence);
        proportions(b.lymphoedema_and_mf, b.examined, p.lymphoedema_mf_prevalence);
        proportions(b.hydrocele_and_mf, b.examined, p.hydrocele_mf_prevalence);
        proportions(b.lymphoedema, b.examined, p.lymphoedema_prevalence);
        proportions(b.hydrocele, b.examined, p.hydrocele_prevalence);
    }
    const Prevalences& men = values.sex[0];
    const Prevalences& total = values.sex[2];
    values.std_mf_prevalence = standardised(layout, total.mf_prevalence);
    values.std_lymphoedema_prevalence = standardised(layout, total.lymphoedema_prevalence);
    values.std_hydrocele_prevalence = standardised(layout, men.hydrocele_prevalence);
    values.std_worm_prevalence = standardised(layout, total.worm_prevalence);
    values.std_lymphoedema_mf_prevalence = standardised(layout, total.lymphoedema_mf_prevalence);
    values.std_hydrocele_mf_prevalence = standardised(layout, men.hydrocele_mf_prevalence);
}

}  // namespace kes
