#pragma once
// The ways a run can make the persons' months: one by one (scalar), or in
// blocks side by side with the vector instructions of a processor's family.
// Every way gives the same bytes; model/person_kernel.h says which this build
// has and which the processor runs.
#include <cstdint>

namespace kes {

enum class SimdTarget : std::uint8_t {
    scalar,  // one person at a time
    sse4,    // SSE4.2: 4 persons a block
    avx2,    // AVX2: 8 persons a block
    avx3,    // AVX-512 (F, VL, DQ, BW): 8 persons a block, with its masks and compression
};

}  // namespace kes
