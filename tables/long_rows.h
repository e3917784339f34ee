#pragma once
// The long ("tidy") form of the survey records of a crude output file: one
// value a row, keyed by sex, age class and measure. The keys depend on the
// header alone and are built once; each record then gives one value per key,
// in the same order. The row order and the number forms are those that
// docs/tables.md lays down.
#include <cstdint>
#include <string>
#include <vector>

#include "format/kof_format.h"

namespace kes {

// One value of a long table and the form it is written in.
struct TableValue {
    enum class Kind : std::uint8_t {
        empty,    // written as nothing (a prevalence where nobody was examined)
        integer,  // a count, written as a whole number
        single,   // a 32-bit float of the crude output file
        real,     // formed in double precision
    };
    double x = 0.0;  // a single is held exactly, widened from its float
    Kind kind = Kind::empty;
};

// Appends the value in the shortest form that reads back as the same number
// (the same float for a single, the same double for a real).
void append_value(std::string& out, const TableValue& value);
void append_real(std::string& out, double value);

// The survey time in months as a year with two decimals ("2000.50"), as the
// summary table shows it.
std::string year_text(std::int32_t time);

// A field of a comma-separated table: as it stands, or in double quotes (with
// inner quotes doubled) when it holds a comma, a quote or a line end.
std::string csv_field(const std::string& text);

// Sex index of the crude output file: 0 male, 1 female, 2 both.
constexpr int kBothSexes = 2;

class LongLayout {
public:
    explicit LongLayout(const CrudeHeader& header);

    // Number of keys (rows per survey record).
    std::size_t size() const { return keys_.size(); }
    // "sex,age_start,age_end,measure" of key k.
    const std::string& key(std::size_t k) const { return keys_[k]; }
    // "age_start,age_end,measure" of key k, for the tables of both sexes.
    const std::string& key_without_sex(std::size_t k) const { return keys_no_sex_[k]; }
    int sex(std::size_t k) const { return sex_[k]; }

    // The values of one record, one per key in key order.
    void values(const SurveyRecord& record, std::vector<TableValue>& out) const;

    // Measures per (sex, cell) and their names, in row order.
    std::size_t n_measures() const { return measure_names_.size(); }
    // The last kFormedMeasures of a cell's measures are formed from the
    // others (the sums and the prevalences); the ones before are those the
    // crude output file holds.
    static constexpr std::size_t kFormedMeasures = 8;
    std::size_t n_recorded_measures() const { return measure_names_.size() - kFormedMeasures; }
    // Cells (sex and age class, the all-ages cell after the classes of each
    // sex): the keys of cell b are b * n_measures() onwards.
    std::size_t n_cells() const { return cell_keys_.size(); }
    // "sex,age_start,age_end" of cell b.
    const std::string& cell_key(std::size_t b) const { return cell_keys_[b]; }
    const std::vector<std::string>& measure_names() const { return measure_names_; }

private:
    int n_ = 0;
    int m_ = 0;
    std::vector<std::string> measure_names_;
    std::vector<std::string> keys_;
    std::vector<std::string> keys_no_sex_;
    std::vector<std::string> cell_keys_;
    std::vector<int> sex_;
};

// What the probabilities of elimination look at in one record: the whole
// population (both sexes, all ages).
struct WholePopulation {
    std::int32_t examined = 0;
    std::int32_t mf_positive = 0;
    std::int32_t with_worms = 0;

    // mf prevalence below 1 %, compared in whole numbers; false when nobody
    // was examined.
    bool below_1pct() const {
        return examined > 0 && 100 * static_cast<std::int64_t>(mf_positive) < examined;
    }
    bool no_mf_positive() const { return examined > 0 && mf_positive == 0; }
    bool no_worms() const { return examined > 0 && with_worms == 0; }
};

WholePopulation whole_population(const CrudeHeader& header, const SurveyRecord& record);

}  // namespace kes
