// The programme settings of the run-control file: optional named lines after
// the age classes, one setting a line (`treat_ages 5`, `stop_mda 5 0.65`),
// each value checked against the field table.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "input/input_files.h"
#include "numerics/lot_quality.h"

namespace kes {
namespace {

using F = Field;

// The numeric value of a setting is used as an index: into seen_, and in warn_unused() and
// finish() into kSettings. The order here and the order of the table rows must therefore agree. A
// new setting needs a place here, a row at the same position and a case in
// SettingsReader::read_setting().
enum class Setting {
    treat_ages,
    round_ages,
    antigen_test,
    antigen_at_surveys,
    antigen_survey,
    antigen_ages,
    tas,
    tas_ages,
    tas_sample,
    tas_cutoff,
    tas_threshold,
    tas_design,
    stop_mda,
    pretas,
    tas_delay,
    tas_followup,
    pretas_ages,
    pretas_sample,
    restart_mda,
};

// A setting line, by the first of its fields: the field table gives its
// form ("`treat_ages MIN [MAX]`"), whose first word is the setting's name.
struct SettingName {
    Setting setting;
    Field first;   // the first value of the line
    bool repeats;  // one line per entry
};

// One row per Setting, in the order of the enum; a row out of place would make warn_unused() and
// finish() print the name of another setting. The first field also leads to the word that
// read_all() matches a line against, by setting_name().
constexpr SettingName kSettings[] = {
    {Setting::treat_ages, F::treat_ages_min, false},
    {Setting::round_ages, F::round_ages_round, true},
    {Setting::antigen_test, F::antigen_sensitivity, false},
    {Setting::antigen_at_surveys, F::antigen_at_surveys, false},
    {Setting::antigen_survey, F::antigen_survey_year, true},
    {Setting::antigen_ages, F::antigen_ages_min, false},
    {Setting::tas, F::tas_year, true},
    {Setting::tas_ages, F::tas_ages_min, false},
    {Setting::tas_sample, F::tas_sample, false},
    {Setting::tas_cutoff, F::tas_cutoff, false},
    {Setting::tas_threshold, F::tas_threshold, false},
    {Setting::tas_design, F::tas_design_threshold, false},
    {Setting::stop_mda, F::stop_rounds, false},
    {Setting::pretas, F::pretas_test, false},
    {Setting::tas_delay, F::tas_delay, false},
    {Setting::tas_followup, F::tas2_after, false},
    {Setting::pretas_ages, F::pretas_ages_min, false},
    {Setting::pretas_sample, F::pretas_sample, false},
    {Setting::restart_mda, F::restart_rounds, false},
};
// Sizes the per-setting arrays of SettingsReader, so the table must have at least as many rows as
// the enum has values.
constexpr std::size_t kSettingCount = std::size(kSettings);

// Lists the settings for the message about an unknown one: commas between the names and " and "
// before the last, as in "a, b and c".
std::string all_names() {
    std::string text;
    for (std::size_t i = 0; i < kSettingCount; ++i) {
        if (i > 0) text += i + 1 == kSettingCount ? " and " : ", ";
        text += setting_name(kSettings[i].first);
    }
    return text;
}

// A newline is not counted as blank here; the callers work on the text of a single line. The
// carriage return is, so a line with a Windows ending does not get it stuck to its last word.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Shares are kept as whole parts per million, so that thresholds compare exactly. Rounding
// matters: 0.02 as a float is slightly less than 0.02 and gives about 19999.9996, which a plain
// cast would cut to 19999 instead of 20000.
int ppm_of(float fraction) {
    return static_cast<int>(std::lround(static_cast<double>(fraction) * kPpm));
}

// A dated entry (antigen survey, TAS) with the line it was given on.
struct Dated {
    // Months counted from year 0, as 12 * year + month - 1; stays 0 when the line was not valid.
    int month = 0;
    int line = 0;
    // False for a line whose values were refused. The entry is stored all the same, and
    // check_dates() passes over it.
    bool valid = false;
};

// The ages of one round as a round_ages line gives them. They wait here until finish(), because
// treat_ages may come later in the file and must not overwrite them.
struct RoundAges {
    int round = 0;
    AgeRange ages;
    int line = 0;
};

// Works in two steps: read_all() takes the lines one by one and stores what they say, then
// finish() does what needs all of them, such as filling in the rounds, finding settings that
// exclude each other and warning about those without effect. Lines may come in any order, so a
// check that involves two settings belongs in finish().
class SettingsReader {
public:
    // Holds references, so the file, the check and the run must outlive the reader. s_ is an alias
    // of run.programme: what is stored in it lands in the run at once.
    SettingsReader(InputFile& file, InputCheck& check, RunControl& run)
        : file_(file), check_(check), run_(run), s_(run.programme) {}

    void read_all();
    void finish(bool span_known, const Parameters* params);

private:
    void read_setting(Setting setting, const std::string& name, std::string text, std::size_t from);
    // The values of a line from `from` on; true when the first `required`
    // are there and all found are valid.
    bool values(const std::string& name, std::string text, std::size_t from,
                std::initializer_list<Field> fields, std::size_t required);
    // Reads a lowest and a highest age into `out`, which is written only when the line is good;
    // after an error it keeps its former range.
    bool ages(const std::string& name, std::string text, std::size_t from, Field min, Field max,
              bool max_required, AgeRange& out);
    void read_pretas(const std::string& name, const std::string& text, std::size_t from);
    std::string at(int line) const { return file_.name() + ":" + std::to_string(line); }
    // For a setting with several lines this is the line of its first entry; 0 means the setting
    // was not given.
    int line_of(Setting s) const { return seen_[static_cast<std::size_t>(s)]; }
    bool given(Setting s) const { return line_of(s) != 0; }
    // Warns at the line of a setting that was given although nothing uses it; does nothing when it
    // was not given.
    void warn_unused(Setting s, bool used, const std::string& why);
    void check_dates(const std::vector<Dated>& dates, const char* what, bool span_known);
    int tas_rule_line() const;
    void warn_about_tas_design(const Parameters& params);

    InputFile& file_;
    InputCheck& check_;
    RunControl& run_;
    ProgrammeSettings& s_;
    // Holds the values of the latest call of values(), and the next call replaces them. Read them
    // out before parsing again. Their index is the position in the field list of that call, not
    // the position of the word on the line.
    DataLine line_;
    int seen_[kSettingCount] = {};     // line of the first line of each setting; 0: not given
    // Indexed by the row in kSettings, which equals the Setting value as long as both keep the
    // same order.
    int entries_[kSettingCount] = {};  // lines of each setting so far
    std::vector<RoundAges> round_ages_;
    std::vector<Dated> antigen_dates_, tas_dates_;
    // Kept apart from the threshold itself because the default depends on the test: finish() puts
    // in the antigen default only when the line gave no threshold of its own.
    bool pretas_threshold_given_ = false;
    int threshold_line_ = 0;
};

bool SettingsReader::values(const std::string& name, std::string text, std::size_t from,
                            std::initializer_list<Field> fields, std::size_t required) {
    // Missing values are said here, as the setting's form, not taken as 0.
    line_.parse(file_, check_, std::move(text), from, fields, " of " + name, fields.size());
    // With `required` 0, as for stop_mda and the pre-TAS threshold, this cannot be true and a line
    // without values is accepted. The form shown is found by the first field, so `fields` must not
    // be empty.
    if (line_.found() < required) {
        check_.error(file_, name + " needs " +
                                (required == 1 ? std::string("a value")
                                               : std::to_string(required) + " values") +
                                ": " + std::string(setting_usage(*fields.begin())));
        return false;
    }
    return line_.all_valid();
}

bool SettingsReader::ages(const std::string& name, std::string text, std::size_t from, Field min,
                          Field max, bool max_required, AgeRange& out) {
    if (!values(name, std::move(text), from, {min, max}, max_required ? 2 : 1)) return false;
    AgeRange ages;
    ages.min = line_.whole(0);
    // Without a highest age the default of AgeRange stays in force. The comparison below is made
    // either way.
    if (line_.given(1)) ages.max = line_.whole(1);
    if (ages.max < ages.min) {
        check_.error(file_, format_message("%s: the highest age %d is below the lowest %d",
                                           name.c_str(), ages.max, ages.min));
        return false;
    }
    out = ages;
    return true;
}

void SettingsReader::read_pretas(const std::string& name, const std::string& text,
                                 std::size_t from) {
    // The test is a word and not a number, so it is cut out by hand here, and values() then parses
    // the rest of the line from the end of the word.
    std::size_t at = from;
    while (at < text.size() && is_blank(text[at])) ++at;
    const std::size_t begin = at;
    while (at < text.size() && !is_blank(text[at])) ++at;
    const std::string word = text.substr(begin, at - begin);
    // Done before the word is judged, so the place of a wrong or empty word is recorded too; for
    // an empty one `begin` equals `at`.
    record_value(file_, F::pretas_test, begin, at);
    if (word == "mf") {
        s_.pretas_test = PreTasTest::mf;
    } else if (word == "antigen") {
        s_.pretas_test = PreTasTest::antigen;
    } else {
        check_.error(file_, word.empty()
                                ? name + " needs its test, mf or antigen: " +
                                      std::string(setting_usage(F::pretas_test))
                                : "the pre-TAS test \"" + word + "\" is neither mf nor antigen");
        return;
    }
    // The threshold is optional, hence 0 required values. Parsing starts after the test word,
    // which makes the threshold value 0 of line_. The test is stored by now and stays so even if
    // the threshold is refused.
    if (!values(name, text, at, {F::pretas_threshold}, 0)) return;
    if (line_.given(0)) {
        s_.pretas_threshold_ppm = ppm_of(line_.real(0));
        pretas_threshold_given_ = true;
    }
}

// Stores the values of one line in the run's settings. Nearly every case writes only after
// values() or ages() has returned true, so a refused line leaves the defaults; stop_mda, pretas
// and the dated entries differ in part. `from` is the position just after the setting's name.
void SettingsReader::read_setting(Setting setting, const std::string& name, std::string text,
                                  std::size_t from) {
    switch (setting) {
    case Setting::treat_ages:
        ages(name, std::move(text), from, F::treat_ages_min, F::treat_ages_max, false,
             s_.treat_ages);
        return;
    case Setting::round_ages: {
        // The round and its lowest age are required, the highest age is optional. ages() does not
        // fit here, since the round comes first on the line.
        if (!values(name, std::move(text), from,
                    {F::round_ages_round, F::round_ages_min, F::round_ages_max}, 2))
            return;
        RoundAges r;
        r.round = line_.whole(0);
        r.ages.min = line_.whole(1);
        if (line_.given(2)) r.ages.max = line_.whole(2);
        r.line = file_.line_number();
        if (r.ages.max < r.ages.min) {
            check_.error(file_, format_message("round_ages: the highest age %d is below the "
                                               "lowest %d",
                                               r.ages.max, r.ages.min));
            return;
        }
        // finish() uses round - 1 as an index into a list of n_rounds entries, so a higher round
        // must not get into round_ages_. The number of rounds has to be known before the settings
        // are read.
        if (r.round > run_.n_rounds) {
            check_.error(file_, format_message("round_ages: round %d outside 1..%d, the rounds "
                                               "of this file",
                                               r.round, run_.n_rounds));
            return;
        }
        // A second line for the same round is an error and the first one stays; otherwise the
        // later line would silently win in finish().
        for (const RoundAges& before : round_ages_) {
            if (before.round == r.round) {
                check_.error(file_, format_message("round_ages: round %d was given its ages "
                                                   "on line %d already",
                                                   r.round, before.line));
                return;
            }
        }
        round_ages_.push_back(r);
        return;
    }
    case Setting::antigen_test:
        if (!values(name, std::move(text), from, {F::antigen_sensitivity, F::antigen_specificity},
                    2))
            return;
        s_.antigen_sensitivity = line_.real(0);
        s_.antigen_specificity = line_.real(1);
        return;
    case Setting::antigen_at_surveys:
        // Any value other than 0 is stored as 1.
        if (values(name, std::move(text), from, {F::antigen_at_surveys}, 1))
            s_.antigen_at_surveys = line_.whole(0) != 0 ? 1 : 0;
        return;
    case Setting::antigen_survey:
    case Setting::tas: {
        // Both settings have the same form, a year and a month, and differ in their fields and in
        // the list they go to.
        const bool antigen = setting == Setting::antigen_survey;
        Dated d;
        d.line = file_.line_number();
        d.valid = antigen ? values(name, std::move(text), from,
                                   {F::antigen_survey_year, F::antigen_survey_month}, 2)
                          : values(name, std::move(text), from, {F::tas_year, F::tas_month}, 2);
        // Makes consecutive months consecutive numbers across the turn of a year: year 2 month 12
        // gives 35 and year 3 month 1 gives 36. The start month of the run is compared with it
        // directly, so it must be counted in the same way.
        if (d.valid) d.month = 12 * line_.whole(0) + line_.whole(1) - 1;
        (antigen ? antigen_dates_ : tas_dates_).push_back(d);
        return;
    }
    case Setting::antigen_ages:
        ages(name, std::move(text), from, F::antigen_ages_min, F::antigen_ages_max, false,
             s_.antigen_ages);
        return;
    case Setting::tas_ages:
        ages(name, std::move(text), from, F::tas_ages_min, F::tas_ages_max, true, s_.tas_ages);
        return;
    case Setting::tas_sample:
        if (values(name, std::move(text), from, {F::tas_sample}, 1)) s_.tas_sample = line_.whole(0);
        return;
    case Setting::tas_cutoff:
        if (values(name, std::move(text), from, {F::tas_cutoff}, 1)) {
            // tas_cutoff and tas_threshold each set the rule, so with both given the last one read
            // stands; finish() reports that pair as an error.
            s_.tas_rule = TasRule::cutoff;
            s_.tas_cutoff = line_.whole(0);
        }
        return;
    case Setting::tas_threshold:
        if (values(name, std::move(text), from, {F::tas_threshold}, 1)) {
            s_.tas_rule = TasRule::share;
            s_.tas_threshold_ppm = ppm_of(line_.real(0));
        }
        return;
    case Setting::tas_design:
        if (!values(name, std::move(text), from, {F::tas_design_threshold, F::tas_design_effect},
                    1))
            return;
        // Shares its field with tas_threshold and leaves tas_rule as it is. The same number is a
        // plain share to stay below under TasRule::share, and the threshold of the design
        // otherwise.
        s_.tas_threshold_ppm = ppm_of(line_.real(0));
        if (line_.given(1)) s_.tas_design_effect = line_.real(1);
        return;
    case Setting::stop_mda:
        // Set before the values are looked at: a stop_mda line with a wrong value still counts as
        // given. Otherwise finish() would add warnings that there is no stop_mda to the real
        // error.
        s_.stop_on = 1;
        if (!values(name, std::move(text), from,
                    {F::stop_rounds, F::stop_coverage, F::stop_retry_rounds}, 0))
            return;
        if (line_.given(0)) s_.stop_rounds = line_.whole(0);
        if (line_.given(1)) s_.stop_coverage_ppm = ppm_of(line_.real(1));
        if (line_.given(2)) s_.stop_retry_rounds = line_.whole(2);
        return;
    case Setting::pretas:
        // Passed without a move, because read_pretas() needs the text twice: for the test word and
        // for the threshold after it.
        read_pretas(name, text, from);
        return;
    case Setting::tas_delay:
        if (values(name, std::move(text), from, {F::tas_delay}, 1)) s_.tas_delay = line_.whole(0);
        return;
    case Setting::tas_followup:
        if (!values(name, std::move(text), from, {F::tas2_after, F::tas3_after}, 1)) return;
        s_.tas2_after = line_.whole(0);
        if (line_.given(1)) s_.tas3_after = line_.whole(1);
        return;
    case Setting::pretas_ages:
        ages(name, std::move(text), from, F::pretas_ages_min, F::pretas_ages_max, false,
             s_.pretas_ages);
        return;
    case Setting::pretas_sample:
        if (values(name, std::move(text), from, {F::pretas_sample}, 1))
            s_.pretas_sample = line_.whole(0);
        return;
    case Setting::restart_mda:
        if (values(name, std::move(text), from, {F::restart_rounds}, 1))
            s_.restart_rounds = line_.whole(0);
        return;
    }
}

// Reads to the end of the file. After a wrong line it goes on with the next, so that one run of
// the program reports as many errors as it can.
void SettingsReader::read_all() {
    std::string text;
    while (read_data_line(file_, check_, text)) {
        std::size_t at = 0;
        while (at < text.size() && is_blank(text[at])) ++at;
        if (at == text.size()) continue;  // a blank line says nothing
        const std::size_t begin = at;
        while (at < text.size() && !is_blank(text[at])) ++at;
        // Copied out of the text, which is moved away further down while the name is still needed
        // for messages. It has at least one character, since blank lines were passed over above.
        const std::string name = text.substr(begin, at - begin);

        const SettingName* found = nullptr;
        for (const SettingName& s : kSettings)
            if (name == setting_name(s.first)) found = &s;
        if (found == nullptr) {
            // True when the word is made of digits, signs and points alone, such as "12" or "0.5".
            // This most likely is a surplus row of the age classes, so the message speaks of these
            // and not of an unknown setting.
            const bool number = name.find_first_not_of("+-.0123456789") == std::string::npos;
            check_.error(file_, number ? "a line of numbers after the age classes, where only "
                                         "named settings may follow (more lines than "
                                         "the number of age classes?); a note there must "
                                         "begin with / or ."
                                       : "unknown setting \"" + name + "\" (the settings are " +
                                             all_names() +
                                             "); a note after the age classes must begin "
                                             "with / or .");
            continue;
        }
        // A reference into seen_, so the assignment below records the line. It is recorded before
        // the values are read: a setting with wrong values counts as given, and a second line of
        // it is reported as a repeat.
        int& first = seen_[static_cast<std::size_t>(found->setting)];
        if (first != 0 && !found->repeats) {
            check_.error(
                file_, format_message("%s is given twice (first on line %d)", name.c_str(), first));
            continue;
        }
        // For a setting with several entries the first line stays, and warnings about the setting
        // as a whole point there.
        if (first == 0) first = file_.line_number();
        if (found->setting == Setting::tas_threshold) threshold_line_ = file_.line_number();
        // The lines of a setting given once per entry are its entries.
        const LayoutEntry entry(file_, found->repeats ? ++entries_[found - kSettings] : 0);
        // `at` now stands just after the name. The text may be moved because the loop fills it
        // anew before it is used again.
        read_setting(found->setting, name, std::move(text), at);
        s_.given = true;
    }
}

void SettingsReader::warn_unused(Setting s, bool used, const std::string& why) {
    if (given(s) && !used) {
        // Takes the Setting value as the row of kSettings, which relies on both having the same
        // order.
        const std::string name(setting_name(kSettings[static_cast<std::size_t>(s)].first));
        check_.warning_at(at(line_of(s)), name + " has no effect: " + why);
    }
}

// Demands strictly rising months and warns of dates outside the run. `span_known` is false when
// start and length of the run cannot be relied on; the order is checked even then.
void SettingsReader::check_dates(const std::vector<Dated>& dates, const char* what,
                                 bool span_known) {
    const int first = run_.start_month;
    // The month at which the run ends still counts as inside: with a start month of 24 and 12
    // months, 24 to 36 pass and 37 brings the warning.
    const int last = run_.start_month + run_.n_months;
    for (std::size_t i = 0; i < dates.size(); ++i) {
        const Dated& d = dates[i];
        if (!d.valid) continue;
        const std::string one = std::string(what) + " of " + month_date_text(d.month);
        // Two entries in the same month are refused as well. An entry after an invalid one is not
        // compared, since the month 0 of that one says nothing. A date out of order gets this
        // error alone, without the warning about the span.
        if (i > 0 && dates[i - 1].valid && d.month <= dates[i - 1].month) {
            check_.error_at(at(d.line), one + " does not come after the one before it (line " +
                                            std::to_string(dates[i - 1].line) + ")");
        } else if (span_known && (d.month < first || d.month > last)) {
            check_.warning_at(at(d.line), one + " falls outside the run (" +
                                              month_date_text(first) + " to " +
                                              month_date_text(last) + "): it is not held");
        }
    }
}

// Must run once, after read_all(): it appends to the month lists, and its checks look at settings
// from anywhere in the file. `params` may be null, and then the judgement of the TAS design is
// left out.
void SettingsReader::finish(bool span_known, const Parameters* params) {
    // Eligibility per round: treat_ages, or the round's own line.
    s_.round_ages.assign(static_cast<std::size_t>(run_.n_rounds), s_.treat_ages);
    // Comes after every round was given treat_ages, so a round's own line wins wherever it stood.
    // With 3 rounds, `treat_ages 5` and `round_ages 2 2`, rounds 1 and 3 start at age 5 and round
    // 2 at age 2.
    for (const RoundAges& r : round_ages_)
        s_.round_ages[static_cast<std::size_t>(r.round - 1)] = r.ages;
    // On as soon as one round leaves somebody out; with no rounds, or with all open to everyone,
    // it stays off.
    s_.eligibility_on = false;
    for (const AgeRange& a : s_.round_ages) s_.eligibility_on = s_.eligibility_on || !a.everyone();

    check_dates(antigen_dates_, "the antigen survey", span_known);
    check_dates(tas_dates_, "the TAS", span_known);
    // Invalid entries are copied too, with month 0. The lists are then not empty, and the warnings
    // below do not claim that no TAS or survey was asked for when its line was merely wrong.
    for (const Dated& d : antigen_dates_) s_.antigen_month.push_back(d.month);
    for (const Dated& d : tas_dates_) s_.tas_month.push_back(d.month);

    const Setting rules[] = {Setting::tas_cutoff, Setting::tas_threshold, Setting::tas_design};
    // Goes through each pair once and places the error at the later of the two lines. All three
    // given makes three errors.
    for (std::size_t a = 0; a < std::size(rules); ++a) {
        for (std::size_t b = a + 1; b < std::size(rules); ++b) {
            if (!given(rules[a]) || !given(rules[b])) continue;
            check_.error_at(
                at(std::max(line_of(rules[a]), line_of(rules[b]))),
                std::string(setting_name(kSettings[static_cast<std::size_t>(rules[a])].first)) +
                    " and " +
                    std::string(setting_name(kSettings[static_cast<std::size_t>(rules[b])].first)) +
                    " are both given: a TAS passes by one of them; give either");
        }
    }
    // Checked here and not in read_pretas(), since antigen_at_surveys may come after the pretas
    // line. Without a threshold of its own the antigen test gets 20000 ppm, that is 2 %; the mf
    // test keeps the default of the settings.
    if (s_.pretas_test == PreTasTest::antigen) {
        if (!pretas_threshold_given_) s_.pretas_threshold_ppm = 20000;
        if (s_.antigen_at_surveys == 0)
            check_.error_at(at(line_of(Setting::pretas)),
                            "a pre-TAS by antigen needs antigen tests at the surveys: add the "
                            "line antigen_at_surveys 1");
    }

    const bool stop = s_.stop_on != 0;
    // The stopping rule holds TAS of its own accord, so stop_mda is enough without any tas line.
    const bool any_tas = stop || !s_.tas_month.empty();
    const bool antigen_surveys = s_.antigen_at_surveys != 0 || !s_.antigen_month.empty();
    const std::string no_tas = "no TAS is held (no tas line and no stop_mda)";
    for (const Setting s : {Setting::tas_ages, Setting::tas_sample, Setting::tas_cutoff,
                            Setting::tas_threshold, Setting::tas_design})
        warn_unused(s, any_tas, no_tas);
    for (const Setting s : {Setting::pretas, Setting::tas_delay, Setting::tas_followup,
                            Setting::pretas_ages, Setting::pretas_sample, Setting::restart_mda})
        warn_unused(s, stop, "it belongs to the stopping rule, and there is no stop_mda");
    // Without stop_mda the loop above has already warned about restart_mda; the condition avoids a
    // second warning for the same line.
    if (stop)
        warn_unused(Setting::restart_mda, s_.tas2_after > 0,
                    "there is no TAS 2 or 3 to fail (no tas_followup)");
    warn_unused(Setting::antigen_ages, antigen_surveys,
                "there are no antigen surveys (no antigen_at_surveys 1, no antigen_survey)");
    warn_unused(Setting::antigen_test, antigen_surveys || any_tas,
                "nothing tests for antigen (no antigen survey and no TAS)");
    const std::string no_rounds = "the file has no treatment rounds";
    warn_unused(Setting::stop_mda, run_.n_rounds > 0, no_rounds);
    warn_unused(Setting::treat_ages, run_.n_rounds > 0, no_rounds);

    // Settings under which a pre-TAS or TAS can never pass, or no round be
    // effective: the run would show it only by never stopping MDA.
    if (stop && run_.n_rounds > 0) {
        const std::string never = "stop_mda never stops MDA: ";
        const std::string stop_at = at(line_of(Setting::stop_mda));
        // Waiting for exactly as many rounds as the file has is accepted. The coverage is looked
        // at only if the number of rounds is in order, so one reason is given for the stop_mda
        // line.
        if (s_.stop_rounds > run_.n_rounds)
            check_.warning_at(stop_at, never + format_message("it waits for %d effective rounds, "
                                                              "and the file has %d rounds",
                                                              s_.stop_rounds, run_.n_rounds));
        else if (s_.stop_coverage_ppm >= kPpm)
            check_.warning_at(stop_at, never +
                                           "no round treats more than the whole population, so "
                                           "none is effective at a coverage of 1");
        if (s_.pretas_threshold_ppm <= 0)
            check_.warning_at(at(line_of(Setting::pretas)),
                              never + "no share positive is below a pre-TAS threshold of 0");
    }
    // A fixed cut-off counts positives and does not pass by the threshold, so it is left out here.
    if (any_tas && s_.tas_rule != TasRule::cutoff && s_.tas_threshold_ppm <= 0)
        check_.warning_at(
            at(tas_rule_line()),
            std::string(s_.tas_rule == TasRule::share ? "tas_threshold" : "tas_design") +
                ": no TAS passes: no share positive is below a threshold of 0");
    // A tas_sample of 0 means that every child is tested.
    if (any_tas && s_.tas_design_effect > 1.0f && s_.tas_sample == 0)
        check_.warning_at(at(line_of(Setting::tas_design)),
                          "tas_design: the design effect has no effect: it belongs to a sample "
                          "of clusters, and without tas_sample every child is tested");
    // A threshold of 0 or less was dealt with above and leaves nothing to design. The null test is
    // needed because `params` is dereferenced for the life-table ages.
    if (any_tas && params != nullptr && s_.tas_threshold_ppm > 0) warn_about_tas_design(*params);
}

// The line that sets how a TAS passes, or that holds the TAS in the first
// place when the design is WHO's by default.
int SettingsReader::tas_rule_line() const {
    // The order is the priority: a line that states the rule comes first, then the sample size,
    // then whatever causes a TAS to be held. With `tas_sample` and `stop_mda` given but no rule,
    // warnings point at tas_sample.
    for (const Setting s : {Setting::tas_cutoff, Setting::tas_threshold, Setting::tas_design,
                            Setting::tas_sample, Setting::stop_mda, Setting::tas})
        if (given(s)) return line_of(s);
    return 0;
}

// The children of the ages in the initial population, each life-table class
// spread evenly over its ages as the set-up draws them.
double children_at_start(const RunControl& run, const Parameters& params, const AgeRange& ages) {
    double children = 0.0;
    for (const std::vector<int>& counts : run.initial_count) {
        // Class c reaches from lt_age[c] to lt_age[c + 1]; a class without an upper edge in the
        // table is not counted.
        for (std::size_t c = 0; c < counts.size() && c + 1 < params.lt_age.size(); ++c) {
            const double lo = params.lt_age[c], hi = params.lt_age[c + 1];
            const double from = std::max(lo, static_cast<double>(ages.min));
            // Ages are whole years, so the highest age lasts until the next birthday, hence the +
            // 1. For ages 6 to 7 and a class from 5 to 10 with 100 people, the overlap is 6 to 8,
            // which is 2 of 5 years and adds 40 children.
            const double to = std::min(hi, static_cast<double>(ages.max) + 1.0);
            // Skips classes that do not overlap the ages, and classes of no width, which would
            // divide by zero.
            if (to > from && hi > lo) children += counts[c] * (to - from) / (hi - lo);
        }
    }
    return children;
}

// Takes a chance from 0 to 1: 0.05 becomes "5.0 %".
std::string percent(double p) { return format_message("%.1f %%", 100.0 * p); }

// One percent is 10000 ppm, so 20000 becomes "2 %" and 5000 "0.5 %".
std::string ppm_percent(int ppm) { return format_message("%g %%", ppm / 10000.0); }

// WHO designs a TAS to pass a unit at the threshold with a chance of at most
// 5 % and one at half of it with a chance of at least 75 %. Judged with the
// children of the initial population, as the population at a TAS is not
// known before the run: a sample above them, a design that cannot pass or
// cannot tell a clean unit, a rule of one's own that passes too often.
void SettingsReader::warn_about_tas_design(const Parameters& params) {
    const double expected = children_at_start(run_, params, s_.tas_ages);
    const auto children = static_cast<std::int64_t>(std::llround(expected));
    // With no children of these ages at the start there is nothing to judge the design by, so no
    // warning is given.
    if (children <= 0) return;
    const std::string ages = format_message("aged %d to %d", s_.tas_ages.min, s_.tas_ages.max);
    const std::string there = format_message("the about %lld children %s of the initial population",
                                             static_cast<long long>(children), ages.c_str());
    if (s_.tas_sample > children)
        check_.warning_at(
            at(line_of(Setting::tas_sample)),
            format_message("tas_sample %d is more than the children there are: ", s_.tas_sample) +
                there + "; a TAS then tests every child");

    // The design effect belongs to the designed rule alone; a rule of one's own is judged with 1,
    // as a plain sample.
    const double effect = s_.tas_rule == TasRule::designed ? s_.tas_design_effect : 1.0;
    // Worked out for every rule: the designed one is judged by it, and the others need its cut-off
    // for comparison in the message. `designed` keeps that cut-off, as d is replaced below for the
    // other rules.
    LotDesign d = design_lot(children, s_.tas_sample, effect, s_.tas_threshold_ppm);
    const int designed = d.cutoff;
    std::string rule;
    if (s_.tas_rule == TasRule::cutoff) {
        d = assess_lot(children, s_.tas_sample, 1.0, s_.tas_threshold_ppm, s_.tas_cutoff);
        rule = format_message("tas_cutoff %d", s_.tas_cutoff);
    } else if (s_.tas_rule == TasRule::share) {
        // Turns the share into a number of positives for the children actually tested. It takes
        // d.tested from the design above, so it must come before d is assigned anew.
        const int cutoff = cutoff_below(s_.tas_threshold_ppm, static_cast<std::int32_t>(d.tested));
        d = assess_lot(children, s_.tas_sample, 1.0, s_.tas_threshold_ppm, cutoff);
        rule = "tas_threshold " + format_message("%g", s_.tas_threshold_ppm / 1e6) +
               format_message(" (at most %d positives)", cutoff);
    }
    const std::string survey =
        (d.census ? "every one of " + there
                  : format_message("%lld of ", static_cast<long long>(d.tested)) + there) +
        (d.clustered ? format_message(" by clusters (design effect %g)",
                                      static_cast<double>(s_.tas_design_effect))
                     : "");
    const std::string place = at(tas_rule_line());
    const std::string threshold = ppm_percent(s_.tas_threshold_ppm);
    // A negative cut-off means that none was found. The chances of passing have no meaning then,
    // hence the return before they are compared.
    if (d.cutoff < 0) {
        check_.warning_at(place, "no TAS can pass: testing " + survey +
                                     ", no cut-off keeps the chance of passing a unit at " +
                                     threshold +
                                     " antigen prevalence at or below 5 % (WHO's design); test "
                                     "more children");
        return;
    }
    // Asked only of one's own rules, since a designed cut-off is chosen to keep this chance within
    // the limit. `designed` may be negative here, when no cut-off would do, and the message then
    // says so.
    if (s_.tas_rule != TasRule::designed && d.pass_at_threshold > kLotAlpha)
        check_.warning_at(
            place, rule + " passes a TAS of " + survey + " at " + threshold +
                       " antigen prevalence with a chance of " + percent(d.pass_at_threshold) +
                       ", where WHO's design allows 5 % " +
                       (designed >= 0 ? format_message("(its cut-off here: %d)", designed)
                                      : std::string("(no cut-off here can)")));
    // Applies to all rules, and can come in addition to the warning above. Half the threshold is a
    // whole number of ppm: 20000 gives 10000, shown as "1 %".
    if (d.pass_at_half < kLotPower)
        check_.warning_at(
            place, format_message("a TAS that passes with at most %d positives, ", d.cutoff) +
                       "testing " + survey + ", passes a unit at " +
                       ppm_percent(s_.tas_threshold_ppm / 2) +
                       " antigen prevalence (half the threshold) with a chance of " +
                       percent(d.pass_at_half) +
                       " only, below WHO's 75 %: too few children to pass a clean unit");
}

}  // namespace

// Starts from fresh defaults, so nothing of an earlier reading stays in run.programme. The number
// of rounds, the start and length of the run and the initial population are taken from `run` and
// must be filled in before the call. Errors and warnings go to `check`; nothing is returned.
void read_programme_settings(InputFile& file, InputCheck& check, RunControl& run, bool span_known,
                             const Parameters* params) {
    run.programme = ProgrammeSettings{};
    SettingsReader reader(file, check, run);
    reader.read_all();
    reader.finish(span_known, params);
}

}  // namespace kes
