#!/usr/bin/env bash
# Builds the library and runs a sample job end to end on the bundled examples: the
# two city lists are sorted by country, then by population, into one output file.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
out=$(mktemp -d)/cities-sorted.txt
build/examples/sort_file "$out" examples/data/cities-a.txt examples/data/cities-b.txt
cat "$out"
echo "record-at-a-time example:"
build/examples/raat_sort
