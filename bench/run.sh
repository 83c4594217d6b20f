#!/usr/bin/env bash
# Runs this library (through bench/tools/brel32_job) and GNU sort side by side on the
# same generated files and prints the median wall time, CPU time and peak memory of
# each, with the ratios. Usage: bench/run.sh [c] [a] [b] [s]   (default: c a b)
# Environment: RUNS (default 3), DATA (default /tmp/brel32-bench), BUILD.
#   (a) TXT, 10 million 100-byte lines (1 GB); (c) 2 million lines (200 MB);
#   (b) FIX, 10 million 100-byte records with a binary key; also GnuCOBOL's SORT;
#   (s) the file of (a) with INCL and OUTR against the plain sort.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$ROOT/build-bench}
DATA=${DATA:-/tmp/brel32-bench}
RUNS=${RUNS:-3}
CASES=${*:-c a b}
export LC_ALL=C

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBREL32_BENCH=ON -DBREL32_TESTS=OFF >/dev/null
ninja -C "$BUILD" gen brel32_job floor >/dev/null
TOOLS=$BUILD/bench
mkdir -p "$DATA/work" "$DATA/tmp"
COBOL=""
if command -v cobc >/dev/null; then
    (cd "$DATA" && cobc -x -O2 -o "$DATA/sortfix" "$ROOT/bench/sortfix.cob") && COBOL="$DATA/sortfix"
fi

gen() {   # gen <kind> <records> <file>
    [ -s "$3" ] || "$TOOLS/gen" "$1" "$2" "$3"
}

# measure <label> <command...>: RUNS runs; prints label, median wall s, CPU s, peak MiB.
declare -A WALL CPU MEM
measure() {
    local label=$1; shift
    local walls=() cpus=() mems=()
    for ((i = 0; i < RUNS; i++)); do
        rm -f "$DATA"/work/sw* "$DATA"/tmp/*
        sync   # earlier outputs are written back before the clock starts, not during the run
        /usr/bin/time -f "%e %U %S %M" -o "$DATA/time.txt" "$@" >/dev/null 2>"$DATA/err.txt" ||
            { echo "$label failed:"; cat "$DATA/err.txt"; exit 1; }
        read -r w u s m <"$DATA/time.txt"
        walls+=("$w"); cpus+=("$(echo "$u + $s" | bc)"); mems+=("$m")
    done
    WALL[$label]=$(printf '%s\n' "${walls[@]}" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
    CPU[$label]=$(printf '%s\n' "${cpus[@]}" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
    MEM[$label]=$(printf '%s\n' "${mems[@]}" | sort -g | awk '{a[NR]=$1} END {printf "%.1f", a[int((NR+1)/2)]/1024}')
    printf '%-28s wall %7.2f s  cpu %7.2f s  peak %7.1f MiB\n' "$label" "${WALL[$label]}" "${CPU[$label]}" "${MEM[$label]}"
}
ratio() {   # ratio <ours> <theirs>
    printf '  %-26s / %-26s wall %.2f x\n' "$1" "$2" "$(echo "${WALL[$1]} / ${WALL[$2]}" | bc -l)"
}

txt_case() {   # txt_case <name> <lines>
    local n=$1 in=$DATA/$1.txt
    gen txt "$2" "$in"
    cat "$in" >/dev/null   # page cache warm
    local job="$TOOLS/brel32_job"
    measure "$n brel32 default" "$job" "$in" "$DATA/$n.out1" "WORK($DATA/work/) SORT(1,10,CHA,A)"
    measure "$n brel32 CORE(0)" "$job" "$in" "$DATA/$n.out2" "CORE(0) WORK($DATA/work/) SORT(1,10,CHA,A)"
    measure "$n sort -S20M p1" sort -s -k1.1,1.10 -S 20M --parallel=1 -T "$DATA/tmp" -o "$DATA/$n.out3" "$in"
    measure "$n sort -S270M p1" sort -s -k1.1,1.10 -S 270M --parallel=1 -T "$DATA/tmp" -o "$DATA/$n.out4" "$in"
    measure "$n sort default" sort -s -k1.1,1.10 -T "$DATA/tmp" -o "$DATA/$n.out5" "$in"
    measure "$n floor" "$TOOLS/floor" "$in" "$DATA/$n.out6"
    for k in 2 3 4 5 6; do cmp -s "$DATA/$n.out1" "$DATA/$n.out$k" || echo "  OUTPUT DIFFERS: out1 out$k"; done
    ratio "$n brel32 default" "$n sort -S20M p1"
    ratio "$n brel32 CORE(0)" "$n sort -S270M p1"
    ratio "$n brel32 CORE(0)" "$n sort default"
    ratio "$n brel32 default" "$n floor"
    rm -f "$DATA/$n".out*
}

fix_case() {
    local in=$DATA/b.dat
    gen fix 10000000 "$in"
    cat "$in" >/dev/null
    measure "b brel32 default" "$TOOLS/brel32_job" "$in" "$DATA/b.out1" "FILE(FIX,100) WORK($DATA/work/) SORT(1,10,BIN,A)"
    measure "b brel32 CORE(0)" "$TOOLS/brel32_job" "$in" "$DATA/b.out2" "FILE(FIX,100) CORE(0) WORK($DATA/work/) SORT(1,10,BIN,A)"
    measure "b floor" "$TOOLS/floor" "$in" "$DATA/b.out3"
    cmp -s "$DATA/b.out1" "$DATA/b.out2" || echo "  OUTPUT DIFFERS: out1 out2"
    cmp -s "$DATA/b.out1" "$DATA/b.out3" || echo "  OUTPUT DIFFERS: out1 out3"
    if [ -n "$COBOL" ]; then
        measure "b cobol SORT 20M" env COB_SORT_MEMORY=20M DD_INFILE="$in" DD_OUTFILE="$DATA/b.out4" \
            TMPDIR="$DATA/tmp" "$COBOL"
        cmp -s "$DATA/b.out1" "$DATA/b.out4" || echo "  OUTPUT DIFFERS: out1 out4"
        ratio "b brel32 default" "b cobol SORT 20M"
    fi
    ratio "b brel32 default" "b floor"
    rm -f "$DATA"/b.out*
}

# Selection and reformatting on the 1 GB TXT file: an INCL of three conditions that
# keeps nearly every record and an OUTR of four items, against the plain sort.
sel_case() {
    local in=$DATA/a.txt job="$TOOLS/brel32_job"
    gen txt 10000000 "$in"
    cat "$in" >/dev/null
    measure "s brel32 plain" "$job" "$in" "$DATA/s.out1" "WORK($DATA/work/) SORT(1,10,CHA,A)"
    measure "s brel32 INCL+OUTR" "$job" "$in" "$DATA/s.out2" \
        "WORK($DATA/work/) SORT(1,10,CHA,A) INCL(11,1,CHA,GE,\" \",AND,20,2,CHA,NE,\"~~\",OR,40,5,ALP,CO,\"a*b\") OUTR(1,10,\"|\",11,88,CRLF)"
    [ "$(stat -c %s "$DATA/s.out2")" -gt 0 ] || echo "  EMPTY OUTPUT: s.out2"
    ratio "s brel32 INCL+OUTR" "s brel32 plain"
    rm -f "$DATA"/s.out*
}

for c in $CASES; do
    case $c in
        c) txt_case c 2000000 ;;
        a) txt_case a 10000000 ;;
        b) fix_case ;;
        s) sel_case ;;
        *) echo "unknown case $c" >&2; exit 2 ;;
    esac
done
