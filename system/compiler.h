#pragma once
// Hints to the compiler, by names that say what the code wants of it; how
// g++ and clang++ are told is written here only.

// Inlined wherever called. For the small functions of the inner loops, and
// for those whose only work is a hint to the processor (a prefetch), which a
// compiler otherwise takes for a call without effect and drops.
#define KES_ALWAYS_INLINE [[gnu::always_inline]] inline

// Never inlined: work that most calls skip, kept out of the loop that calls
// it so that the loop stays small.
#define KES_NOINLINE [[gnu::noinline]]

// Rarely run (the way to an error), out of line and out of the way.
#define KES_COLD [[gnu::cold, gnu::noinline]]

// Asks the processor to start loading the cache line that holds `address`,
// for reading. Changes nothing and never faults.
#define KES_PREFETCH(address) __builtin_prefetch(address)

// Writes out the loop that follows, up to n times (for loops of a known small
// count whose bodies index small arrays: written out, their elements stay in
// registers).
#define KES_PRAGMA(text) _Pragma(#text)
#define KES_UNROLL(n) KES_PRAGMA(GCC unroll n)
