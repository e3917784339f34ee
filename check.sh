#!/usr/bin/env bash
# Builds everything and runs every test, three times over:
#   build/        g++ -O2, the whole suite;
#   build-asan/   g++ -O0 with AddressSanitizer and UBSan, the whole suite;
#   build-tsan/   g++ -O2 with ThreadSanitizer, the ensemble tests and those
#                 of the tables: draws and tables on worker threads share no
#                 mutable state;
#   build-clang/  clang++ -O0, the golden tests: a run's bytes must not depend
#                 on the compiler or the optimisation level;
#   build-fuzz/   clang++ with libFuzzer, ASan and UBSan: each fuzz harness for
#                 a few seconds (KES_FUZZ_SECONDS, 10 by default);
# and the Python package's tests (python/tests) with Debian's /usr/bin/python3.
# Every build treats warnings as errors (KES_WERROR).
set -euo pipefail
cd "$(dirname "$0")"
jobs=$(nproc 2>/dev/null || echo 2)

step() { printf '\n==== %s\n' "$*"; }

step "source formatting (.clang-format)"
if command -v clang-format >/dev/null 2>&1; then
    git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
else
    echo "clang-format not found: the formatting check is skipped"
fi

step "g++ -O2: build and test"
cmake -S . -B build -DKES_WERROR=ON -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

step "g++ -O0 with sanitizers: build and test"
cmake -S . -B build-asan -DKES_WERROR=ON -DCMAKE_BUILD_TYPE=Debug -DKES_SANITIZE=ON -DKES_BUILD_BENCH=OFF
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs"

step "g++ with ThreadSanitizer: the ensemble tests and those of the tables"
cmake -S . -B build-tsan -DKES_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKES_SANITIZE_THREAD=ON -DKES_BUILD_BENCH=OFF
cmake --build build-tsan -j "$jobs" --target unit_ensemble unit_tables
ctest --test-dir build-tsan --output-on-failure -j "$jobs" -R '^(Ensemble|OrderedWork)'

if command -v clang++ >/dev/null 2>&1; then
    step "clang++ -O0: golden tests"
    CXX=clang++ cmake -S . -B build-clang -DKES_WERROR=ON -DCMAKE_BUILD_TYPE=Debug -DKES_BUILD_BENCH=OFF
    cmake --build build-clang -j "$jobs" --target golden_tests kesmodel kesreport
    ctest --test-dir build-clang --output-on-failure -j "$jobs" -L golden
else
    step "clang++ not found: the cross-compiler golden check is skipped"
fi

# The fuzz harnesses need clang's libFuzzer (Debian: libclang-rt-dev).
if command -v clang++ >/dev/null 2>&1 &&
    printf 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }\n' |
    clang++ -x c++ - -fsanitize=fuzzer -o /dev/null >/dev/null 2>&1; then
    step "clang++ libFuzzer harnesses (tests/fuzz) with ASan and UBSan: each for ${KES_FUZZ_SECONDS:-10} s"
    CXX=clang++ cmake -S . -B build-fuzz -DKES_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKES_FUZZ=ON \
        -DKES_BUILD_TESTS=OFF -DKES_BUILD_BENCH=OFF
    cmake --build build-fuzz -j "$jobs" --target fuzz_harnesses
    tests/fuzz/run_fuzz.sh build-fuzz/bin build-fuzz/fuzz-work "${KES_FUZZ_SECONDS:-10}" -seed=1
else
    step "clang++ or its libFuzzer not found: the fuzz harnesses are skipped"
fi

step "Python package (python/): its tests, with Debian's /usr/bin/python3"
PYTHONDONTWRITEBYTECODE=1 KES_BIN_DIR="$PWD/build/bin" \
    /usr/bin/python3 -m pytest -p no:cacheprovider -q python/tests

step "all tests passed"
