#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given seconds
# (default 20) from its seed corpus. Longer runs: scripts/fuzz.sh 600. BREL32_WERROR=ON
# in the environment makes the warnings errors, as run-tests.sh does.
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-20}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBREL32_FUZZ=ON -DBREL32_TESTS=OFF -DBREL32_WERROR="${BREL32_WERROR:-OFF}" >/dev/null
targets=$(ls fuzz/fuzz_*.cpp | xargs -n1 basename | sed 's/\.cpp$//')
cmake --build build-fuzz -j "$(nproc)" --target $targets
for target in build-fuzz/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus="fuzz/corpus/${name#fuzz_}"
  work=$(mktemp -d)
  cp -r "$corpus"/. "$work"/ 2>/dev/null || true
  echo "fuzzing $name for ${secs}s"
  (cd "$work" && TMPDIR="$work" "$OLDPWD/$target" -max_total_time="$secs" -timeout=10 -rss_limit_mb=4096 \
     -print_final_stats=0 . >"$work.log" 2>&1) || { tail -40 "$work.log"; exit 1; }
  rm -rf "$work" "$work.log"
done
