/*
 * Works out, on first use, which vector levels the machine can run. A level counts only when its
 * CPUID bits are set and, for the wide registers, the operating system saves their state; each
 * level also requires the one below it.
 */
#include "system/cpu_features.h"

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace kes {
namespace {

#if defined(__x86_64__) || defined(__i386__)
bool bit(std::uint32_t word, int n) { return (word >> n & 1u) != 0; }

// The register state the operating system saves (XCR0), when it says so.
std::uint64_t saved_state() {
    std::uint32_t lo = 0, hi = 0;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return static_cast<std::uint64_t>(hi) << 32 | lo;
}

CpuFeatures read_features() {
    CpuFeatures f;
    unsigned a = 0, b = 0, c = 0, d = 0;
    // Leaf 7 is read below, so a processor without it reports no level at all.
    if (__get_cpuid_max(0, nullptr) < 7) return f;
    __cpuid_count(1, 0, a, b, c, d);
    const std::uint32_t c1 = c;
    __cpuid_count(7, 0, a, b, c, d);
    const std::uint32_t b7 = b;
    f.sse4 = bit(c1, 9) && bit(c1, 19) && bit(c1, 20) && bit(c1, 1) && bit(c1, 25);
    // XGETBV is an invalid instruction unless OSXSAVE is set, hence the test before the call.
    const std::uint64_t xcr0 = bit(c1, 27) ? saved_state() : 0;  // OSXSAVE
    // 0x6 is the SSE and YMM state; 0xE6 adds the three parts of AVX-512 state.
    const bool ymm = (xcr0 & 0x6) == 0x6;
    const bool zmm = (xcr0 & 0xE6) == 0xE6;
    f.avx2 = f.sse4 && ymm && bit(c1, 28) && bit(b7, 5) && bit(b7, 3) && bit(b7, 8) &&
             bit(c1, 12) && bit(c1, 29);
    f.avx3 = f.avx2 && zmm && bit(b7, 16) && bit(b7, 31) && bit(b7, 17) && bit(b7, 30);
    return f;
}
#else
CpuFeatures read_features() { return CpuFeatures{}; }
#endif

}  // namespace

const CpuFeatures& cpu_features() {
    static const CpuFeatures features = read_features();
    return features;
}

}  // namespace kes
