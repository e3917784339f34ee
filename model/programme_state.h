#pragma once
// The state the programme of a run keeps while the run goes on (its settings
// are in input/programme_settings.h). Plain fields only: the whole of it
// lives in the run's Model.
#include <array>
#include <cstdint>
#include <vector>

#include "input/programme_settings.h"
#include "numerics/side_stream.h"

namespace kes {

// Antigen counts of one month: per sex (men, women, both) cells 0 .. n-1
// (the survey age classes), n (all ages) and n + 1 (the TAS ages).
struct AntigenTables {
    std::array<std::vector<std::int32_t>, 3> tested, positive;
};

// Where the stopping rule stands.
enum class StopPhase : std::uint8_t {
    rounds,    // MDA goes on; a pre-TAS is held at the first survey after enough rounds
    tas1_due,  // the pre-TAS passed; TAS 1 waits for its month
    stopped,   // TAS 1 passed: the remaining rounds are cancelled
};

// One pre-TAS or TAS as held.
struct ProgrammeSurvey {
    enum class Kind : std::uint8_t { pretas, tas1, tas2, tas3, tas_given };
    Kind kind = Kind::tas_given;
    PreTasTest test = PreTasTest::antigen;  // a TAS always tests antigen
    int month = 0;                          // since the start of the run
    AgeRange ages;                          // everyone for a pre-TAS
    std::int32_t eligible = 0;  // children of the ages (TAS) or persons examined (pre-TAS)
    std::int32_t tested = 0;
    std::int32_t positive = 0;
    std::int32_t cutoff = 0;  // most positives that pass
    bool passed = false;
};

// One treatment round as held or cancelled.
struct RoundRecord {
    int round = 0;  // from 1, in the run-control file's order
    int month = 0;
    bool cancelled = false;
    std::int32_t population = 0;  // living persons
    std::int32_t eligible = 0;    // of them, of the ages the round treats
    std::int32_t treated = 0;
    bool effective = false;  // treated share of the population above the stopping rule's level
};

struct ProgrammeState {
    // This month's work, set at its start.
    bool antigen_now = false;  // antigen tests in this month's host update
    bool antigen_all_now =
        false;  // an antigen survey of its own: everyone in reach, not only the examined
    bool tas_given_now = false;  // a TAS of a given date
    bool pretas_now = false;     // the survey of this month is a pre-TAS
    bool tas_rule_now = false;   // a TAS of the stopping rule
    bool children_now = false;   // the host update lists the children of the TAS ages
    bool observe_now = false;    // the host update shows every person to the programme

    int antigen_done = 0;  // own antigen surveys reached
    int tas_done = 0;      // given TAS reached

    // The stopping rule.
    StopPhase phase = StopPhase::rounds;
    int effective_rounds = 0;
    int pretas_after = 0;  // effective rounds after which the next pre-TAS may be held
    int next_tas_month = -1;
    int next_tas_number = 0;  // 1, 2, 3: the next TAS of the rule
    int stop_month = -1;      // the month TAS 1 last passed; -1 while MDA goes on

    SideStream antigen_stream;  // this month's antigen tests
    AntigenTables antigen;
    // The children of the TAS ages in list order: 1 for a carrier of a mature worm.
    std::vector<std::uint8_t> children;
    // In a pre-TAS month, the persons of the pre-TAS ages that it can take
    // (examined, or tested for antigen) in list order: 1 for a positive.
    std::vector<std::uint8_t> pretas_persons;

    std::vector<ProgrammeSurvey> surveys;  // every pre-TAS and TAS, in the order held
    std::vector<RoundRecord> rounds;       // every round held or cancelled
};

}  // namespace kes
