#pragma once
// The persons' month in blocks side by side: the work of
// acquisition_and_next_host_update (model/host_update.h) for several persons
// at once, with the processor's vector instructions (Google Highway, one
// build of the code for each family of processors, chosen as the run starts).
//
// The same bytes as one person at a time, on every target: the same IEEE
// operations on the same values in the same order (no fused multiply-add, no
// approximate division), every rounding to float where the scalar code rounds;
// the draws of a block's persons from the stream by jumping it ahead
// (random_jump), the persons that draw nothing left out, so that each draws
// what it draws one by one; the month's three sums (exposure, infectivity,
// birth rate) added person by person in list order. A person who gains a
// worm, or whose worm census is due, has that done by the scalar code in its
// place in the order; a block with anyone who dies, is not yet born, is
// examined, has reached the end of the tables or a rate beyond bounds is made
// person by person. The reference month (model/month.h) stays the plain
// scalar statement of the month; the tests hold every target to it.
#include <string>
#include <vector>

#include "model/host_update.h"
#include "model/model.h"
#include "model/simd_target.h"
#include "model/transmission.h"

namespace kes {

// Its name as KES_SIMD_TARGET takes it: "scalar", "sse4", "avx2", "avx3".
const char* simd_target_name(SimdTarget target);

// The targets this build holds, scalar first and the widest last.
std::vector<SimdTarget> compiled_simd_targets();
// Whether this processor (and its operating system) runs the target.
bool simd_target_runs(SimdTarget target);
// The targets of this build that this processor runs, scalar first.
std::vector<SimdTarget> runnable_simd_targets();

// The target a run takes unless told: the widest this processor runs of
// AVX-512 and AVX2, else scalar (SSE4's blocks of four are no faster than
// one person at a time; KES_SIMD_TARGET=sse4 takes them all the same).
SimdTarget default_simd_target();

// The target a run takes: KES_SIMD_TARGET when it is set (and not empty),
// else default_simd_target(). Throws Fatal for a name that is no target, or
// for a target that this build lacks or this processor cannot run.
SimdTarget simd_target_from_environment();

// acquisition_and_next_host_update's persons from the cursor on, in blocks,
// drawing from `random` (the pass's stream): leaves the cursor at the first
// person of the last, incomplete block (the caller does those one by one),
// or where it was when the target does not take this month (a response
// curve of a kind without an inline form: every person is then the caller's).
void acquisition_and_next_host_update_in_blocks(SimdTarget target, Model& model, Random& random,
                                                const AcquisitionMonth& am, HostMonth& next,
                                                PersonCursor& cursor, const ReadAhead& ahead);

}  // namespace kes
