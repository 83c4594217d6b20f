#!/usr/bin/env bash
# The cost of replacing an existing output: one job timed onto an output that exists,
# onto one written in place (a second hard link keeps it from being replaced) and onto
# a name that does not exist yet, for this build and for a baseline build, in rounds
# of a random order, so that no variant always follows the same one (what the run
# before freed, and how long ago, moves the system time of the next by tenths of a
# second). Prints the median wall, user and system time of each (whole processes,
# /usr/bin/time).
# Usage: bench/replace.sh BASELINE_JOB [ROUNDS] [SLEEP]
#   BASELINE_JOB: the brel32_job of the build to compare with; ROUNDS (default 10);
#   SLEEP seconds before each run, after its sync (default 0: the runs follow each
#   other; a few seconds let the memory the runs before freed go cold).
# Environment: DATA (default /tmp/brel32-bench), BUILD, MB (200 or 1000), CORE (a
#   CORE statement, default CORE(0); empty: the default CORE).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$ROOT/build-bench}
DATA=${DATA:-/tmp/brel32-bench}
BASE=$1
ROUNDS=${2:-10}
SLEEP=${3:-0}
MB=${MB:-200}
CORE=${CORE-CORE(0)}
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBREL32_BENCH=ON -DBREL32_TESTS=OFF >/dev/null
ninja -C "$BUILD" gen brel32_job >/dev/null
NEW=$BUILD/bench/brel32_job
mkdir -p "$DATA/work" "$DATA/replace"
in=$DATA/replace/in$MB.txt
[ -s "$in" ] || "$BUILD/bench/gen" txt $((MB * 10000)) "$in"
ctl="$CORE WORK($DATA/work/) SORT(1,10,CHA,A)"
out=$DATA/replace
# Variants: base or new job; exists (ex), written in place (ip), new name (nw).
variants=(b_ex n_ex n_ip b_nw n_nw)
for v in b_ex n_ex n_ip; do [ -s "$out/$v" ] || "$BASE" "$in" "$out/$v" "$ctl" 2>/dev/null; done
[ -e "$out/n_ip.link" ] || ln "$out/n_ip" "$out/n_ip.link"
rm -f "$out"/t_*
one() {
    local v=$1 job=$NEW
    [ "${v:0:1}" == b ] && job=$BASE
    [ "${v:2}" == nw ] && rm -f "$out/$v"
    rm -f "$DATA"/work/sw*
    sync
    sleep "$SLEEP"
    /usr/bin/time -f "%e %U %S" -a -o "$out/t_$v" "$job" "$in" "$out/$v" "$ctl" 2>/dev/null
}
for ((i = 0; i < ROUNDS; i++)); do
    for v in $(printf '%s\n' "${variants[@]}" | shuf); do one "$v"; done
done
med() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
printf '%s MB, %s, %s rounds, %s s before each run\n' "$MB" "${CORE:-default CORE}" "$ROUNDS" "$SLEEP"
for v in "${variants[@]}"; do
    printf '%-5s wall %s  user %s  sys %s\n' "$v" "$(cut -d' ' -f1 "$out/t_$v" | med)" "$(cut -d' ' -f2 "$out/t_$v" | med)" \
        "$(cut -d' ' -f3 "$out/t_$v" | med)"
done
