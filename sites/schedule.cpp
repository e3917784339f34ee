/*
 * Rewrites the schedule blocks of a run-control file as text, leaving the bytes around them alone.
 * schedule_field says which fields make up a block, block_of finds its span from the places the
 * reader recorded, and with_schedule puts new lines into that span. vector_control_periods goes
 * the other way, from text to month numbers. The recorded places belong to the first file's text
 * as it was read, and do not follow later changes to a copy of it.
 */
#include "sites/schedule.h"

#include <algorithm>
#include <charconv>

#include "system/fatal.h"

namespace kes {

namespace {

// Where a block of the run-control file stands: from the beginning of the
// line of its count to the end of the line of its last value.
struct Block {
    // Stays npos until the count's line is found; block_of refuses a file without one.
    std::size_t begin = std::string::npos;
    std::size_t end = 0;
};

// The end is the furthest value of the block, whatever order the places come in, carried on past
// its newline. With a count of 0 the count itself still gives an end.
Block block_of(const InputTexts& texts, ScheduleField which, Field count) {
    const std::string& bytes = texts.files.at(0).bytes;
    Block b;
    for (const ValuePlace& p : texts.layouts.at(0).places()) {
        if (p.field == count) b.begin = p.line_begin;
        if (schedule_field(p.field) == which) b.end = std::max(b.end, p.end);
    }
    if (b.begin == std::string::npos)
        throw Fatal(texts.files[0].path + ": the run-control file has no line of " +
                    field_entry(count).name + "\n");
    const std::size_t line_end = bytes.find('\n', b.end);
    b.end = line_end == std::string::npos ? bytes.size() : line_end + 1;
    return b;
}

// The text of the value of `field` (entry `entry`; 0: not repeated).
std::string value_text(const InputTexts& texts, Field field, int entry) {
    for (const ValuePlace& p : texts.layouts.at(0).places())
        if (p.field == field && p.entry == entry)
            return texts.files[0].bytes.substr(p.begin, p.end - p.begin);
    return "";
}

// Gives 0 for an empty text, as from_chars leaves v alone when it finds no number.
int whole_of(const std::string& text) {
    int v = 0;
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
}

// Undoes 12 * year + month - 1: 24249 gives 24249 / 12 = 2020 and 24249 % 12 + 1 = 10, written
// "2020 10".
std::string month_pair(int month) {
    return std::to_string(month / 12) + " " + std::to_string(month % 12 + 1);
}

}  // namespace

// block_of measures a block by this list: a field left out here would not extend its block, and
// its line could outlive the rewriting.
ScheduleField schedule_field(Field field) {
    switch (field) {
    case Field::n_rounds:
    case Field::compliance_mode:
    case Field::round_schedule:
    case Field::round_coverage:
    case Field::round_drug:
    case Field::round_selective:
    case Field::round_year:
    case Field::round_month:
    case Field::round_interval:
        return ScheduleField::rounds;
    case Field::n_vc_periods:
    case Field::vc_start_year:
    case Field::vc_start_month:
    case Field::vc_end_year:
    case Field::vc_end_month:
    case Field::vc_percentage:
        return ScheduleField::vector_control;
    default:
        return ScheduleField::none;
    }
}

std::string with_schedule(const InputTexts& texts, const std::vector<ScheduleRound>& rounds,
                          const std::vector<VectorControlPeriod>* periods) {
    std::string bytes = texts.files.at(0).bytes;
    const Block round_block = block_of(texts, ScheduleField::rounds, Field::n_rounds);
    // The mode is written on the count's line, which is about to be replaced, so it is read first;
    // a file without one gets 0.
    std::string mode = value_text(texts, Field::compliance_mode, 0);
    if (mode.empty()) mode = "0";
    std::string text = std::to_string(rounds.size()) + " " + mode + "\n";
    if (!rounds.empty()) {
        text += "/ round schedule: 0 = listed dates, one line per round\n0\n";
        text +=
            "/ each round: year, month, coverage (fraction), drug (from 1), selective (0 = no)\n";
        for (const ScheduleRound& r : rounds)
            text += month_pair(r.month) + " " + r.coverage + " " + std::to_string(r.drug) + " 0\n";
    }
    // The later block first, so that the earlier one's place holds.
    bytes.replace(round_block.begin, round_block.end - round_block.begin, text);
    // Null leaves the file's periods as they are; an empty list writes a count of 0.
    if (periods != nullptr) {
        const Block vc = block_of(texts, ScheduleField::vector_control, Field::n_vc_periods);
        // Both blocks are measured in the text before any change. Replacing the rounds has shifted
        // what follows them, so vc.begin holds only if the periods stand first.
        if (vc.begin > round_block.begin)
            throw Fatal(texts.files[0].path +
                        ": the vector-control periods stand after the rounds\n");
        std::string v = std::to_string(periods->size()) + "\n";
        if (!periods->empty())
            v += "/ each period: first year, month, last year, month (both included), "
                 "percentage\n";
        for (const VectorControlPeriod& p : *periods)
            v += month_pair(p.first) + " " + month_pair(p.last) + " " + p.percentage + "\n";
        bytes.replace(vc.begin, vc.end - vc.begin, v);
    }
    return bytes;
}

std::vector<VectorControlPeriod> vector_control_periods(const InputTexts& texts,
                                                        const RunControl& run) {
    std::vector<VectorControlPeriod> periods;
    // Entries count from 1, since 0 marks a value that is not repeated. The count comes from run,
    // so run must have been read from these same texts.
    for (int i = 1; i <= run.n_vc_periods; ++i) {
        VectorControlPeriod p;
        p.first = 12 * whole_of(value_text(texts, Field::vc_start_year, i)) +
                  whole_of(value_text(texts, Field::vc_start_month, i)) - 1;
        p.last = 12 * whole_of(value_text(texts, Field::vc_end_year, i)) +
                 whole_of(value_text(texts, Field::vc_end_month, i)) - 1;
        p.percentage = value_text(texts, Field::vc_percentage, i);
        if (p.percentage.empty()) p.percentage = "0";  // a percentage not given reduces nothing
        periods.push_back(std::move(p));
    }
    return periods;
}

}  // namespace kes
