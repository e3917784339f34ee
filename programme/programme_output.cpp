/*
 * Turns the month's antigen tables, the survey records and the round records into comma-separated
 * rows, and creates the files that take them. Each writer builds its whole text in a string,
 * starting every row with the scenario and the year, and hands it over in one write. A file exists
 * only if the settings ask for it, so programme.cpp checks that it is open before calling its
 * writer. The field order of each writer has to stay in step with the header line written at
 * creation.
 */
#include "programme/programme_output.h"

#include <charconv>
#include <cstdio>

#include "model/output_file.h"

namespace kes {
namespace {

void append_int(std::string& out, long long value) {
    // The longest value, a sign and 19 digits, fits, so the error code needs no check. to_chars
    // adds no terminating zero, hence the append up to res.ptr.
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
}

// The shortest form that reads back as the same double.
void append_share(std::string& out, std::int32_t part, std::int32_t whole) {
    // With nothing to divide by, the field stays empty instead of showing NaN; the caller still
    // writes the separators, so the columns hold.
    if (whole == 0) return;
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf,
                                   static_cast<double>(part) / static_cast<double>(whole));
    out.append(buf, res.ptr);
}

// The month as a year with two decimals ("2000.50"), as the survey tables show it.
void append_year(std::string& out, const Model& m, int month) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f",
                  (m.run.start_month + month) / static_cast<double>(kMonthsPerYear));
    out += buf;
}

std::string csv_text(const std::string& text) {
    // Only text with a comma, quote or line break is quoted, with inner quotes doubled: a"b
    // becomes "a""b".
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

// "min,max+1" of an age range (age_end exclusive, as in the survey tables).
void append_ages(std::string& out, const AgeRange& ages) {
    append_int(out, ages.min);
    out += ',';
    // Widened before the addition, so that the largest int cannot overflow. Ages 6 to 7 give
    // "6,8"; without an upper limit the end stays empty.
    if (ages.max != kNoAgeLimit) append_int(out, static_cast<long long>(ages.max) + 1);
}

// In the order of the first index of the antigen tables, where finish_antigen puts the sum of 0
// and 1 in 2.
const char* const kSex[3] = {"male", "female", "both"};

const char* survey_name(ProgrammeSurvey::Kind kind) {
    switch (kind) {
    case ProgrammeSurvey::Kind::pretas:
        return "pretas";
    case ProgrammeSurvey::Kind::tas1:
        return "tas1";
    case ProgrammeSurvey::Kind::tas2:
        return "tas2";
    case ProgrammeSurvey::Kind::tas3:
        return "tas3";
    case ProgrammeSurvey::Kind::tas_given:
        return "tas";
    }
    return "";
}

}  // namespace

std::string scenario_of_base(const std::string& base_name) {
    const std::size_t slash = base_name.find_last_of('/');
    const std::string last = slash == std::string::npos ? base_name : base_name.substr(slash + 1);
    // "out/run.v2.txt" gives "run"; without a dot, find returns npos and the whole component is
    // kept.
    return last.substr(0, last.find('.'));
}

std::string row_lead(const Model& m) {
    return csv_text(m.scenario.empty() ? scenario_of_base(m.base_name) : m.scenario) + ",";
}

void open_programme_files(Model& m) {
    const ProgrammeSettings& s = m.run.programme;
    if (s.writes_antigen()) {
        create_output(m.antigen_file, m.base_name + ".ag.csv", false);
        write_output(m.antigen_file, "scenario,year,sex,age_start,age_end,measure,value\n");
    }
    if (s.writes_tas()) {
        create_output(m.tas_file, m.base_name + ".tas.csv", false);
        write_output(m.tas_file,
                     "scenario,year,survey,test,age_start,age_end,eligible,tested,positive,"
                     "cutoff,passed\n");
    }
    if (s.writes_rounds()) {
        create_output(m.rounds_file, m.base_name + ".mda.csv", false);
        write_output(m.rounds_file,
                     "scenario,year,round,drug,status,population,eligible,treated,coverage,"
                     "effective\n");
    }
}

void write_antigen_rows(Model& m) {
    const RunControl& run = m.run;
    const AntigenTables& t = m.programme.antigen;
    const auto n = static_cast<std::size_t>(run.n_age_classes);
    std::string out;
    std::string lead = row_lead(m);
    append_year(lead, m, m.clock.month);
    lead += ',';
    for (std::size_t s = 0; s < 3; ++s) {
        // Past the n age classes, cell n holds all ages and cell n + 1 the TAS ages.
        for (std::size_t c = 0; c < n + 2; ++c) {
            std::string key = lead + kSex[s] + ",";
            if (c < n) {
                // Bounds are exclusive upper ends: with bounds 5 and 10, the classes are "0,5" and
                // "5,10".
                append_int(key, c == 0 ? 0 : run.age_class_bound[c - 1]);
                key += ',';
                append_int(key, run.age_class_bound[c]);
            } else if (c == n) {
                // The key ends in an empty age_end, since all ages have no upper limit.
                key += "0,";
            } else {
                append_ages(key, run.programme.tas_ages);
            }
            const std::int32_t tested = t.tested[s][c];
            const std::int32_t positive = t.positive[s][c];
            out += key + ",antigen_tested,";
            append_int(out, tested);
            out += '\n' + key + ",antigen_positive,";
            append_int(out, positive);
            out += '\n' + key + ",antigen_prevalence,";
            append_share(out, positive, tested);
            out += '\n';
        }
    }
    write_output(m.antigen_file, out);
}

void write_survey_row(Model& m, const ProgrammeSurvey& r) {
    std::string out = row_lead(m);
    append_year(out, m, r.month);
    out += ',';
    out += survey_name(r.kind);
    out += r.test == PreTasTest::mf ? ",mf," : ",antigen,";
    append_ages(out, r.ages);
    for (const std::int32_t v : {r.eligible, r.tested, r.positive, r.cutoff}) {
        out += ',';
        append_int(out, v);
    }
    out += r.passed ? ",1\n" : ",0\n";
    write_output(m.tas_file, out);
}

void write_round_row(Model& m, const RoundRecord& r) {
    std::string out = row_lead(m);
    append_year(out, m, r.month);
    out += ',';
    append_int(out, r.round);
    out += ',';
    // Rounds count from 1; a round of 0 would wrap to a huge index.
    append_int(out, m.run.round_drug[static_cast<std::size_t>(r.round - 1)]);
    if (r.cancelled) {
        // Five empty fields stand for population to effective, keeping the row as long as a given
        // round's.
        out += ",cancelled,,,,,\n";
    } else {
        out += ",given,";
        append_int(out, r.population);
        out += ',';
        append_int(out, r.eligible);
        out += ',';
        append_int(out, r.treated);
        out += ',';
        // Coverage is of the whole population, not of the eligible: 60 treated among 100 persons,
        // 80 of them eligible, gives 0.6.
        append_share(out, r.treated, r.population);
        out += r.effective ? ",1\n" : ",0\n";
    }
    write_output(m.rounds_file, out);
}

}  // namespace kes
