/*
 * Decides whether a crude output file is whole and consistent with itself, and words the first
 * problem found. check_crude_file reads the header and then record after record; header_problem
 * tests the class bounds and weights, and record_problem each survey on its own, while the order
 * of survey times and the constant blood volume are followed across records. Within a record the
 * single cells are tested first, then the sums over sexes and ages, then the sums behind the
 * means. The later steps count on the earlier ones having passed. An empty string means no problem
 * throughout.
 */
#include "format/kof_check.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <vector>

namespace kes {
namespace {

// A message longer than 255 characters is cut, not overrun. The arguments go straight to snprintf,
// so a std::string has to be passed as its c_str().
template <class... Args>
std::string format(const char* text, Args... args) {
    char buf[256];
    std::snprintf(buf, sizeof buf, text, args...);
    return buf;
}

// This text begins with a verb because it is meant to follow the file's name; the reason is added
// after the colon.
const std::string kNotACrudeFile =
    "is not a crude output file of kesmodel, or its header is damaged: ";

const char* const kSexName[3] = {"men", "women", "both sexes"};

// The index j counts from 0 and the names from 1, so j = 0 is age class 1. The index n, one past
// the last class, is the cell for all ages.
std::string cell_name(int sex, int j, int n) {
    return std::string(kSexName[sex]) + ", " +
           (j == n ? std::string("all ages") : format("age class %d", j + 1));
}

// A count of one cell within [0, limit].
std::string count_problem(std::int32_t value, const char* what, std::int32_t limit,
                          const char* of) {
    // The limit is itself a count of the same cell and has to be known as not negative before it
    // is used here; cell_problem keeps to that order.
    if (value < 0) return format("%s count %d is negative", what, value);
    if (value > limit) return format("%d %s of %d %s", value, what, limit, of);
    return {};
}

// A mean of a cell: finite, not negative, and 0 exactly where its count is 0.
std::string mean_problem(float mean, const char* what, std::int32_t count, const char* counted) {
    // signbit also refuses a negative zero, which a test for less than 0 would let through.
    // isfinite takes care of NaN and the infinities.
    if (!std::isfinite(mean) || std::signbit(mean))
        return format("%s %g is not a finite mean of 0 or more", what, static_cast<double>(mean));
    // Both directions are faults: a mean above 0 with nobody counted, and a mean of 0 although
    // somebody was counted.
    if ((count == 0) != (mean == 0.0f))
        return format("%s %g does not fit %d %s", what, static_cast<double>(mean), count, counted);
    return {};
}

// Returns the first problem of one cell, and the order matters: the examined count is tested
// before it serves as a limit, and the mf-positive count before e - pos is formed. Every
// comparison stays inside the cell; how cells add up is left to sum_problem and mean_sum_problem.
std::string cell_problem(const CrudeHeader& h, const SexBlock& b, int j) {
    const auto c = static_cast<std::size_t>(j);
    const std::int32_t e = b.examined[c];
    const std::int32_t pos = b.mf_positive[c];
    std::string p;
    if (e < 0) return format("examined count %d is negative", e);
    if (!(p = count_problem(b.with_worms[c], "with mature worms", e, "examined")).empty()) return p;
    if (!(p = count_problem(pos, "mf-positive", e, "examined")).empty()) return p;
    if (!(p = count_problem(b.lymphoedema[c], "with lymphoedema", e, "examined")).empty()) return p;
    if (!(p = count_problem(b.hydrocele[c], "with hydrocele", e, "examined")).empty()) return p;
    // Persons with both conditions are part of two groups, so their count is held against each of
    // the two.
    if (!(p = count_problem(b.lymphoedema_and_mf[c], "with lymphoedema and mf", b.lymphoedema[c],
                            "with lymphoedema"))
             .empty())
        return p;
    if (!(p = count_problem(b.lymphoedema_and_mf[c], "with lymphoedema and mf", pos, "mf-positive"))
             .empty())
        return p;
    if (!(p = count_problem(b.hydrocele_and_mf[c], "with hydrocele and mf", b.hydrocele[c],
                            "with hydrocele"))
             .empty())
        return p;
    if (!(p = count_problem(b.hydrocele_and_mf[c], "with hydrocele and mf", pos, "mf-positive"))
             .empty())
        return p;

    // The frequencies of all cells lie in one flat vector, m to a cell. With m = 10, class index 3
    // of cell 2 is entry 23.
    const auto m = static_cast<std::size_t>(h.n_mf_classes);
    // The sum is 64 bits wide, so that large counts in a damaged file cannot overflow and happen
    // to match.
    std::int64_t in_classes = 0;
    for (std::size_t k = 0; k < m; ++k) {
        const std::int32_t f = b.mf_count_freq[c * m + k];
        if (f < 0) return format("mf-count class %d holds a negative count %d", int(k) + 1, f);
        in_classes += f;
    }
    if (in_classes != e)
        return format("its mf-count classes hold %lld persons, not the %d examined",
                      static_cast<long long>(in_classes), e);
    // All mf-negative persons fall into the first class, which may also hold positives with low
    // counts. With 10 examined and 4 positive it must hold at least 6.
    if (b.mf_count_freq[c * m] < e - pos)
        return format("the first mf-count class holds %d persons, fewer than the %d mf-negative",
                      b.mf_count_freq[c * m], e - pos);

    // Every count in an mf-count class is at least its lower bound and, but
    // in the last class, below the next: the class frequencies bound the sum
    // of the counts, which is the arithmetic mean times the mf-positive.
    if (pos > 0) {
        // The least and the greatest sum of counts that the class frequencies allow. Take bounds
        // 1, 2, 5, frequencies 7, 3, 0, 10 examined and 4 positive: one positive is in the first
        // class, so the sum lies from 3 * 2 = 6 to 1 * 1 + 3 * 4 = 13, a mean of 1.5 to 3.25.
        double least = 0.0, most = 0.0;
        for (std::size_t k = 0; k < m; ++k) {
            // The mf-negative are taken out of the first class, as they are not among the persons
            // the mean is over. The test above has made sure that this does not go below 0.
            const double in_class =
                k == 0 ? b.mf_count_freq[c * m] - (e - pos) : b.mf_count_freq[c * m + k];
            if (k > 0) least += in_class * h.mf_class_bound[k];
            // Counts are whole numbers, so the largest one in a class is the next bound less 1.
            if (k + 1 < m)
                most += in_class * (h.mf_class_bound[k + 1] - 1.0);
            else if (in_class > 0)
                most = std::numeric_limits<double>::infinity();
        }
        const double sum = static_cast<double>(b.mf_arithmetic_mean[c]) * pos;
        // The stored mean is a 32-bit float, so the sum made from it is only close. The relative
        // part grows with the sum, and the added 1 covers small sums.
        const double slack = 1e-5 * sum + 1.0;
        if (sum + slack < least || (std::isfinite(most) && sum - slack > most))
            return format("arithmetic mean mf count %g does not fit its mf-count classes",
                          static_cast<double>(b.mf_arithmetic_mean[c]));
    }

    // The mean worm count is 0 exactly where nobody has worms, although its divisor is the number
    // examined, as the table in record_problem has it.
    if (!(p = mean_problem(b.worm_mean[c], "mean worm count", b.with_worms[c], "with worms"))
             .empty())
        return p;
    if (!(p = mean_problem(b.mf_arithmetic_mean[c], "arithmetic mean mf count", pos, "mf-positive"))
             .empty())
        return p;
    if (!(p = mean_problem(b.mf_geometric_mean[c], "geometric mean mf count", pos, "mf-positive"))
             .empty())
        return p;
    // Nobody examined adds nothing to the forces of infection.
    if (e == 0 && (std::bit_cast<std::uint32_t>(b.foi_worms[c]) != 0 ||
                   std::bit_cast<std::uint32_t>(b.foi_larvae[c]) != 0))
        return format("forces of infection %g and %g where nobody was examined",
                      static_cast<double>(b.foi_worms[c]), static_cast<double>(b.foi_larvae[c]));
    // Where somebody was examined, the forces of infection are not judged in this function; a NaN
    // among them is caught by mean_sum_problem.
    return {};
}

// Both-sexes cells are the men's plus the women's; every all-ages cell the
// sum of the age classes.
std::string sum_problem(const std::array<const std::vector<std::int32_t>*, 3>& table,
                        const char* what, std::size_t width, int n) {
    // Each of the three tables must hold (n + 1) * width entries, cell by cell with the all-ages
    // cell last. The width is 1 for plain counts and the number of mf-count classes for the
    // frequencies.
    const auto cells = static_cast<std::size_t>(n + 1);
    for (std::size_t i = 0; i < cells * width; ++i) {
        // Widened before adding, because two 32-bit counts can exceed 32 bits.
        const std::int64_t sum = std::int64_t{(*table[0])[i]} + (*table[1])[i];
        if (sum != (*table[2])[i])
            return format("%s: %s %d is not the men's %d plus the women's %d",
                          cell_name(2, int(i / width), n).c_str(), what, (*table[2])[i],
                          (*table[0])[i], (*table[1])[i]);
    }
    for (int s = 0; s < 3; ++s) {
        const std::vector<std::int32_t>& v = *table[static_cast<std::size_t>(s)];
        for (std::size_t k = 0; k < width; ++k) {
            std::int64_t sum = 0;
            // The loop stops before the all-ages cell, which is what the sum is compared with.
            // With no age classes the sum is 0, so the all-ages count must be 0 too.
            for (std::size_t j = 0; j + 1 < cells; ++j) sum += v[j * width + k];
            const std::int32_t all = v[(cells - 1) * width + k];
            if (sum != all)
                return format("%s: %s %d is not the sum %lld of the age classes",
                              cell_name(s, n, n).c_str(), what, all, static_cast<long long>(sum));
        }
    }
    return {};
}

// The sum behind a mean of a cell: the mean times its divisor (1 where the
// divisor is 0, as the run divides); for the geometric mean the sum of the
// logarithms.
double sum_behind(float mean, std::int32_t divisor, bool geometric) {
    // A mean of 2.5 over 4 persons stands for a sum of 10. A geometric mean of 3 over 2 persons
    // stands for 2 * log(1 + 3), about 2.77, since logarithms add up where geometric means do not.
    const double d = divisor == 0 ? 1.0 : divisor;
    return (geometric ? std::log1p(static_cast<double>(mean)) : static_cast<double>(mean)) * d;
}

// The sums behind the means add up as the counts do, to within the rounding
// of 32-bit floats: both sexes from men and women, all ages from the classes.
// No value is NaN; infinite ones (a force of infection can overflow) are not
// compared.
std::string mean_sum_problem(const SurveyRecord& r, std::vector<float> SexBlock::*field,
                             std::vector<std::int32_t> SexBlock::*divisor, bool geometric,
                             const char* what, int n) {
    const auto cells = static_cast<std::size_t>(n + 1);
    // The field and its divisor come in as pointers to members, so one routine serves every kind
    // of mean.
    auto sum_of = [&](int s, std::size_t j) {
        const SexBlock& b = r.sex[static_cast<std::size_t>(s)];
        return sum_behind((b.*field)[j], (b.*divisor)[j], geometric);
    };
    // Each of the n + 2 roundings (n float additions, one float quotient per
    // term) is at most 2^-24 of the terms' size; 8 times that is allowed.
    const double tolerance = (n + 2) * std::ldexp(1.0, -21);
    // NaN has to be tested first, since a comparison with NaN is false and would pass as a match.
    // Infinities are let through before the subtraction, where two of them would give NaN. The
    // constant 1e-30 leaves room for differences next to zero when the scale is 0.
    auto differ = [tolerance](double whole, double parts, double scale) {
        if (std::isnan(whole) || std::isnan(parts)) return true;
        if (std::isinf(whole) || std::isinf(parts) || std::isinf(scale)) return false;
        return std::fabs(whole - parts) > tolerance * scale + 1e-30;
    };
    for (std::size_t j = 0; j < cells; ++j) {
        const double men = sum_of(0, j), women = sum_of(1, j);
        if (differ(sum_of(2, j), men + women, std::fabs(men) + std::fabs(women)))
            return cell_name(2, static_cast<int>(j), n) + ": " + what +
                   " does not fit the men's and the women's";
    }
    for (int s = 0; s < 3; ++s) {
        double parts = 0.0, scale = 0.0;
        for (std::size_t j = 0; j + 1 < cells; ++j) {
            parts += sum_of(s, j);
            // The scale adds absolute values, so that terms of opposite sign cannot cancel and
            // shrink the tolerance.
            scale += std::fabs(sum_of(s, j));
        }
        if (differ(sum_of(s, cells - 1), parts, scale))
            return cell_name(s, n, n) + ": " + what + " does not fit those of the age classes";
    }
    return {};
}

// Times are in months: 30 is shown as 2.50.
std::string survey_time(std::int32_t time) { return format("%.2f", time / 12.0); }

}  // namespace

// The class counts are tested before everything else because they index the bound and weight
// arrays. check_crude_file also calls this for a header that read_header has already found
// invalid, to get the reason in words.
std::string header_problem(const CrudeHeader& h) {
    if (h.n_age_classes < 0 || h.n_age_classes > kMaxClasses || h.n_mf_classes < 1 ||
        h.n_mf_classes > kMaxClasses)
        return "its class counts are impossible";
    if (h.n_age_classes > kMaxCrudeAgeClasses)
        return format("%d age classes, more than the %d a run may have", h.n_age_classes,
                      kMaxCrudeAgeClasses);
    if (h.n_mf_classes > kMaxCrudeMfClasses)
        return format("%d mf-count classes, more than the %d a run may have", h.n_mf_classes,
                      kMaxCrudeMfClasses);
    const auto n = static_cast<std::size_t>(h.n_age_classes);
    const auto m = static_cast<std::size_t>(h.n_mf_classes);
    for (std::size_t j = 0; j < n; ++j) {
        const std::int32_t bound = h.age_class_bound[j];
        if (bound < 1 || bound > kMaxCrudeAgeBound)
            return format("age-class bound %d is outside 1 to %d years", bound, kMaxCrudeAgeBound);
        // Equal bounds are refused too, as they would enclose an empty class.
        if (j > 0 && bound <= h.age_class_bound[j - 1])
            return format("age-class bounds %d and %d do not ascend", h.age_class_bound[j - 1],
                          bound);
        const std::int32_t weight = h.std_weight[j];
        if (weight < 0 || weight > kMaxCrudeWeight)
            return format("age-class weight %d is outside 0 to %d", weight, kMaxCrudeWeight);
    }
    // Together with the next test this leaves 0 and 1 as the only first bounds.
    if (h.mf_class_bound[0] < 0)
        return format("the first mf-count class bound %d is negative", h.mf_class_bound[0]);
    if (h.mf_class_bound[0] > 1)
        return format("the first mf-count class bound %d is above 1", h.mf_class_bound[0]);
    for (std::size_t k = 1; k < m; ++k)
        if (h.mf_class_bound[k] <= h.mf_class_bound[k - 1])
            return format("mf-count class bounds %d and %d do not ascend", h.mf_class_bound[k - 1],
                          h.mf_class_bound[k]);
    // The end mark sits in the entry after the last class, so the array has to hold one entry more
    // than there are classes. cell_problem stops short of that entry and so never calculates with
    // the mark.
    if (h.mf_class_bound[m] != kClassSentinel)
        return format("the mf-count class bounds end with %d, not the end mark %d",
                      h.mf_class_bound[m], kClassSentinel);
    return {};
}

// Judges a record without regard to its neighbours, and needs a header that has passed
// header_problem. The cells come first so that the sums can take counts as not negative and worm
// and mf means as finite; the logarithm of a geometric mean relies on that.
std::string record_problem(const CrudeHeader& h, const SurveyRecord& r) {
    const int n = h.n_age_classes;
    const float volume = r.blood_volume;
    // A volume of 0 is refused as well as a negative one.
    if (!std::isfinite(volume) || !(volume > 0.0f))
        return format("blood volume %g is not a finite volume above 0",
                      static_cast<double>(volume));
    // The time counts months from the start of year 0, so the 11 admits the last month of the last
    // year.
    if (r.time < 0 || r.time > 12 * kMaxCrudeYear + 11)
        return format("survey time %d lies outside the years 0 to %d", r.time, kMaxCrudeYear);
    // The index runs up to and including n, so the all-ages cells get the same tests as the age
    // classes.
    for (int s = 0; s < 3; ++s) {
        for (int j = 0; j <= n; ++j) {
            const std::string p = cell_problem(h, r.sex[static_cast<std::size_t>(s)], j);
            if (!p.empty()) return cell_name(s, j, n) + ": " + p;
        }
    }
    struct Table {
        std::vector<std::int32_t> SexBlock::*field;
        const char* what;
    };
    // A count field is tested for its sums only if it has a row here. The mf-count frequencies are
    // handled apart below, because they have several entries a cell.
    static const Table tables[] = {
        {&SexBlock::examined, "examined"},
        {&SexBlock::with_worms, "with mature worms"},
        {&SexBlock::mf_positive, "mf-positive"},
        {&SexBlock::lymphoedema_and_mf, "with lymphoedema and mf"},
        {&SexBlock::hydrocele_and_mf, "with hydrocele and mf"},
        {&SexBlock::lymphoedema, "with lymphoedema"},
        {&SexBlock::hydrocele, "with hydrocele"},
    };
    for (const Table& t : tables) {
        const std::string p = sum_problem(
            {&(r.sex[0].*t.field), &(r.sex[1].*t.field), &(r.sex[2].*t.field)}, t.what, 1, n);
        if (!p.empty()) return p;
    }
    if (const std::string p =
            sum_problem({&r.sex[0].mf_count_freq, &r.sex[1].mf_count_freq, &r.sex[2].mf_count_freq},
                        "mf-count class frequency", static_cast<std::size_t>(h.n_mf_classes), n);
        !p.empty())
        return p;
    struct Mean {
        std::vector<float> SexBlock::*field;
        std::vector<std::int32_t> SexBlock::*divisor;
        bool geometric;
        const char* what;
    };
    // Each divisor has to be the count that the mean was divided by, or the sums would not add up
    // even in a sound record. The flag marks the one mean that adds up in logarithms.
    static const Mean means[] = {
        {&SexBlock::worm_mean, &SexBlock::examined, false, "the mean worm count"},
        {&SexBlock::mf_arithmetic_mean, &SexBlock::mf_positive, false,
         "the arithmetic mean mf count"},
        {&SexBlock::mf_geometric_mean, &SexBlock::mf_positive, true, "the geometric mean mf count"},
        {&SexBlock::foi_worms, &SexBlock::examined, false, "the force of infection (worms)"},
        {&SexBlock::foi_larvae, &SexBlock::examined, false, "the force of infection (larvae)"},
    };
    for (const Mean& mean : means)
        if (const std::string p =
                mean_sum_problem(r, mean.field, mean.divisor, mean.geometric, mean.what, n);
            !p.empty())
            return p;
    return {};
}

std::string crude_limits_python() {
    // A note carries its own two leading blanks and #, so an empty note leaves a plain assignment.
    const auto line = [](const char* name, long long value, const char* note) {
        return std::string(name) + " = " + std::to_string(value) + note + "\n";
    };
    // The values are taken from the constants, but the words around them are part of the text too:
    // changing either changes the generated Python file.
    return std::string(
               "\"\"\"The limits that every crude output file of a complete run keeps, those of\n"
               "the run-control reader's fields (format/kof_check.h).  Written from that\n"
               "header: a C++ test (CrudeFileLimits.PythonHasTheSame) keeps this file equal\n"
               "to it, and KES_UPDATE_REFERENCE=1 build/bin/unit_input rewrites it.\n"
               "\"\"\"\n\n") +
           line("CLASS_SENTINEL", kClassSentinel, "  # the end mark of the mf-count class bounds") +
           line("UNFINISHED_MARK", kUnfinishedMark,
                "  # the first field of a file whose run did not finish") +
           line("MAX_CLASSES", kMaxClasses, "  # class counts beyond it are no file's") +
           line("MAX_AGE_CLASSES", kMaxCrudeAgeClasses, "") +
           line("MAX_MF_CLASSES", kMaxCrudeMfClasses, "") +
           line("MAX_AGE_BOUND", kMaxCrudeAgeBound,
                "  # years: age-class bounds run from 1 to it") +
           line("MAX_WEIGHT", kMaxCrudeWeight, "  # age-class weights run from 0 to it") +
           line("MAX_YEAR", kMaxCrudeYear, "  # survey times lie in the years 0 to it") +
           "# The blood volume of every record is finite and above 0.\n";
}

// Reads on from where the file stands and neither opens nor closes it. On a problem, the record
// count in the result is the number of records that passed before it.
CrudeCheckResult check_crude_file(std::FILE* file) {
    CrudeCheckResult result;
    auto fail = [&](CrudeCheck status, std::string problem) {
        result.status = status;
        result.problem = std::move(problem);
        return result;
    };
    CrudeHeader header;
    // A run that did not finish gets a status of its own, apart from damage, and a file that ends
    // within the header is told from one whose header holds wrong values.
    switch (read_header(file, header)) {
    case ReadStatus::ok:
        break;
    case ReadStatus::unfinished:
        return fail(CrudeCheck::unfinished_run,
                    "was left by a run that did not finish: it holds no result");
    case ReadStatus::invalid:
        return fail(CrudeCheck::damaged_header, kNotACrudeFile + header_problem(header));
    case ReadStatus::end:
    case ReadStatus::truncated:
        return fail(CrudeCheck::incomplete_header, "ends inside its header");
    }
    // A header can be read without trouble and still break the limits. This has to be settled
    // before read_record uses the header.
    if (const std::string p = header_problem(header); !p.empty())
        return fail(CrudeCheck::damaged_header, kNotACrudeFile + p);

    SurveyRecord record;
    std::int32_t last_time = 0;
    // Kept as the bits of the float, so that later records are compared for exact equality.
    std::uint32_t first_volume = 0;
    for (;;) {
        const ReadStatus st = read_record(file, header, record);
        const int number = result.records + 1;
        // An end that falls between two records is the only way out without a problem. A file with
        // a header and no records passes too, with a count of 0.
        if (st == ReadStatus::end) return result;
        if (st != ReadStatus::ok)
            return fail(
                CrudeCheck::incomplete_record,
                format("ends in an incomplete survey record (record %d): it is damaged", number));
        // The tests after this one run only while no problem is known, so the message names the
        // first.
        std::string p = record_problem(header, record);
        const std::uint32_t volume = std::bit_cast<std::uint32_t>(record.blood_volume);
        // Times must rise strictly: a second record at month 24 is refused. The first record has
        // nothing before it to compare with.
        if (p.empty() && result.records > 0 && record.time <= last_time)
            p = "its survey time does not come after the " + survey_time(last_time) +
                " of the record before";
        if (p.empty() && result.records > 0 && volume != first_volume)
            p = format("blood volume %g differs from the %g of the first record",
                       static_cast<double>(record.blood_volume),
                       static_cast<double>(std::bit_cast<float>(first_volume)));
        if (!p.empty())
            return fail(CrudeCheck::damaged_record,
                        format("is damaged in survey record %d (time ", number) +
                            survey_time(record.time) + "): " + p);
        // The first record sets the volume for the rest of the file, and only after it has passed
        // its own tests.
        if (result.records == 0) first_volume = volume;
        last_time = record.time;
        // Counted last, so a record that fails is left out of the result.
        ++result.records;
    }
}

}  // namespace kes
