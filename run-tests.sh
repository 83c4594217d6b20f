#!/usr/bin/env bash
# Builds the library and runs the whole test suite: the normal build, then the same
# suite under AddressSanitizer and UndefinedBehaviorSanitizer, the tests that start
# threads under ThreadSanitizer, then the fuzz targets for a short run each. Every build
# treats a compiler warning as an error (BREL32_WERROR), so a new warning fails here,
# and in CI, which runs this script.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
jobs=$(nproc)
export BREL32_WERROR=ON   # also for scripts/fuzz.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBREL32_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure

cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBREL32_SANITIZE=ON -DBREL32_WERROR=ON >/dev/null
cmake --build build-san -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-san -j "$jobs" --output-on-failure

# The tests that start threads (jobs on several threads, one job per thread, the threads
# of the tool and of the tests themselves) under ThreadSanitizer: a data race fails them.
# They carry the ctest label threads (tests/CMakeLists.txt; the normal build's test
# threads_label fails when a test without it starts a thread).
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBREL32_TSAN=ON -DBREL32_WERROR=ON >/dev/null
cmake --build build-tsan -j "$jobs" --target threads_tests
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan -j "$jobs" --output-on-failure -L threads

scripts/fuzz.sh "${FUZZ_SECONDS:-20}"
