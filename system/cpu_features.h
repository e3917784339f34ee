#pragma once
// What the processor that runs the program offers the vector builds of the
// code (model/person_kernel.h): the instruction sets of each, and the
// operating system's saving of their registers.

namespace kes {

struct CpuFeatures {
    bool sse4 = false;  // SSSE3, SSE4.1, SSE4.2, PCLMUL, AES
    bool avx2 = false;  // and AVX, AVX2, BMI1, BMI2, FMA, F16C, with YMM state
    bool avx3 = false;  // and AVX-512 F, VL, DQ, BW, with ZMM and mask state
};

// Read once from the processor (CPUID, XGETBV); all false on other machines.
const CpuFeatures& cpu_features();

}  // namespace kes
