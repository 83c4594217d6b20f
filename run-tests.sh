#!/usr/bin/env bash
# Builds the library and runs the whole test suite: the normal build, then the same
# suite under AddressSanitizer and UndefinedBehaviorSanitizer, the tests of jobs on
# several threads under ThreadSanitizer, then the fuzz targets for a short run each.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure

cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBREL32_SANITIZE=ON >/dev/null
cmake --build build-san -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-san -j "$jobs" --output-on-failure

# The jobs on several threads (one job per thread, and THREADS(n) within a job) under
# ThreadSanitizer: a data race fails them.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBREL32_TSAN=ON >/dev/null
cmake --build build-tsan -j "$jobs" --target test_api test_io test_sort
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan -j "$jobs" --output-on-failure -R 'Reentrancy|AnyThreadCount|Threads|the_job_ends_with_its_code|reading_ahead|EveryFileOperationFailsInTurn|a_pass_on_the_threads|ReadsInParts|ExtractSplit'

scripts/fuzz.sh "${FUZZ_SECONDS:-20}"
