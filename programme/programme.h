#pragma once
// The programme of a run beyond the run control's own rounds and surveys: antigen
// tests, transmission assessment surveys (TAS) and the rule that stops mass
// drug administration once a pre-TAS and a TAS are passed. Its surveys draw
// from side streams of their own (numerics/side_stream.h), so that they
// change nothing of the run unless the stopping rule acts on them.
#include "model/exam_input.h"
#include "model/model.h"

namespace kes {

// At set-up: the antigen tables, the stopping rule's starting point and the
// side files the settings ask for (with their header lines).
void start_programme(Model& model);

// At the start of each month, after the event calendar: which antigen tests,
// pre-TAS and TAS fall in this month.
void set_programme_flags(Model& model);

// In the host update, for every living person after its examination: the
// person's antigen test (from this month's antigen stream, one uniform draw
// per person tested) and, in a TAS month, its place in the list of
// children.
void observe_person(Model& model, const Person& person, const ExamInput& in);

// After the month's births, before the survey tables are closed: the
// antigen counts and their rows, then the TAS of a given date, the pre-TAS
// and the stopping rule's TAS, with their records.
void close_programme_month(Model& model);

// No antigen test, TAS or pre-TAS falls in this month, and none in the next
// but those that only a survey month can hold (antigen tests at the surveys,
// a pre-TAS): then the programme needs neither this month's closing nor the
// next month's host update as a pass of its own.
bool programme_idle(const Model& model);

// Whether the round held this month is cancelled by the stopping rule.
inline bool rounds_stopped(const Model& model) {
    return model.programme.phase == StopPhase::stopped;
}

// A round has been held or cancelled: counted for the stopping rule and
// recorded.
void record_round(Model& model, const RoundRecord& round);

// One TAS of the children listed this month: all of them, or a sample of
// tas_sample drawn without replacement (selection sampling in list order),
// each tested once, passing by the settings' rule (TasRule): with at most the
// cut-off of WHO's design for these children, sample and design effect
// (design_lot), a given cut-off, or positives below a share of the tested. Draws from `stream`, per
// child in list order: whether it is in the sample (only when a sample is drawn), then its test if
// it is.
ProgrammeSurvey hold_tas(const Model& model, SideStream stream);

}  // namespace kes
