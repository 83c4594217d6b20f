#!/usr/bin/env bash
# Runs this library (through bench/tools/brel32_job) and GNU sort side by side on the
# same generated files and prints the median wall time, CPU time and peak memory of
# each, with the ratios. Usage: bench/run.sh [c] [a] [b] [s] [p] [m] [tc] [ta] [d] [d4]
# (default: c a b). Environment: RUNS (default 3), DATA (default /tmp/brel32-bench), BUILD,
# MB (size of each file of the key matrix, default 200), DUCKDB (the version of the npm
# package @duckdb/node-api that case d installs into $BUILD/duckdb).
#   (a) TXT, 10 million 100-byte lines (1 GB); (c) 2 million lines (200 MB);
#   (b) FIX, 10 million 100-byte records with a binary key; also GnuCOBOL's SORT;
#   (s) the file of (a) with INCL and OUTR against the plain sort;
#   (p) the file of (a) sorted from a pipe against the same file read directly;
#   (m) the key matrix: one row per key type (bench/README.md);
#   (tc), (ta) the files of (c) and (a) at THREADS 1, 2, 4, 8 and 15, at CORE(0) and the
#   default CORE, against GNU sort's defaults and --parallel=15 with the same memory;
#   (d), (d4) the command-line tool on all cores against GNU sort's defaults and DuckDB:
#   a CSV of LF lines (875 MB; 4 GB) by a numeric and by a text column, and (d) also
#   1 GB of LF lines at the tool's defaults against copying the file with cat.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$ROOT/build-bench}
DATA=${DATA:-/tmp/brel32-bench}
RUNS=${RUNS:-3}
CASES=${*:-c a b}
MB=${MB:-200}
DUCKDB=${DUCKDB:-2.0.0-r.1}
export LC_ALL=C

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBREL32_BENCH=ON -DBREL32_TESTS=OFF >/dev/null
ninja -j 8 -C "$BUILD" gen brel32_job floor brel32_cli >/dev/null
TOOLS=$BUILD/bench
mkdir -p "$DATA/work" "$DATA/tmp" "$DATA/fresh"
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
        rm -f "$DATA"/work/sw* "$DATA"/tmp/* "$DATA"/fresh/*   # outputs in fresh/ are new files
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

# The 1 GB TXT file sorted from a pipe (cat into /dev/stdin: read once, forward, cut
# records carried in memory) against the same file read directly; the same output.
pipe_case() {
    local in=$DATA/a.txt job="$TOOLS/brel32_job"
    gen txt 10000000 "$in"
    cat "$in" >/dev/null
    measure "p brel32 file" "$job" "$in" "$DATA/p.out1" "WORK($DATA/work/) SORT(1,10,CHA,A)"
    measure "p brel32 pipe" sh -c "cat '$in' | '$job' /dev/stdin '$DATA/p.out2' 'WORK($DATA/work/) SORT(1,10,CHA,A)'"
    cmp -s "$DATA/p.out1" "$DATA/p.out2" || echo "  OUTPUT DIFFERS: file pipe"
    ratio "p brel32 pipe" "p brel32 file"
    rm -f "$DATA"/p.out*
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

# The key matrix. Each row sorts one generated file of about $MB MB by one key, at the
# default CORE and at CORE(0), against GNU sort with the equivalent key (-S 20M
# --parallel=1) where it has one, else against the CHA key of the same place and width
# on the same file; the outputs of each row must be identical.
#   csv   "word,number,word,serial" lines: #2 NUM and #3 CHA
#   num   50-byte lines: ALP/CHA in 1-15, NUM in 16-27, IP in 28-42
#   typed 128-byte FIX records with a field of each fixed-width type
#   merge two presorted halves of a num file, MERG against sort -m
matrix_row() {   # matrix_row <label> <input(s)> <statements> gnu <sort args...> | cha <pos,len>
    local label=$1 in=$2 ctl=$3 kind=$4; shift 4
    local job="$TOOLS/brel32_job" wk="WORK($DATA/work/)" gin=${in//,/ }
    measure "$label default" "$job" "$in" "$DATA/m.out1" "$wk $ctl"
    measure "$label CORE(0)" "$job" "$in" "$DATA/m.out2" "CORE(0) $wk $ctl"
    cmp -s "$DATA/m.out1" "$DATA/m.out2" || echo "  OUTPUT DIFFERS: default CORE(0)"
    if [ "$kind" = gnu ] || [ "$kind" = gnu-last ]; then
        # gnu-last: sort with its last-resort comparison (no -s)
        local stable=-s
        [ "$kind" = gnu-last ] && stable=""
        # shellcheck disable=SC2086
        measure "$label sort -S20M p1" sort $stable "$@" -S 20M --parallel=1 -T "$DATA/tmp" -o "$DATA/m.out3" $gin
        cmp -s "$DATA/m.out1" "$DATA/m.out3" || echo "  OUTPUT DIFFERS: brel32 sort"
        ratio "$label default" "$label sort -S20M p1"
        ROWS+=("$label|${WALL[$label default]}|${WALL[$label CORE(0)]}|${WALL[$label sort -S20M p1]}|sort|${MEM[$label default]}")
    else
        local stmt=${ctl%%SORT(*}
        measure "$label CHA" "$job" "$in" "$DATA/m.out3" "$wk ${stmt}SORT($1,CHA,A)"
        ratio "$label default" "$label CHA"
        ROWS+=("$label|${WALL[$label default]}|${WALL[$label CORE(0)]}|${WALL[$label CHA]}|CHA|${MEM[$label default]}")
    fi
    rm -f "$DATA"/m.out*
}

matrix_case() {
    local csv=$DATA/m-csv.txt num=$DATA/m-num.txt typed=$DATA/m-typed.dat m1=$DATA/m-merge1.txt m2=$DATA/m-merge2.txt
    gen csv $((MB * 1000000 / 34)) "$csv"
    gen num $((MB * 20000)) "$num"
    gen typed $((MB * 1000000 / 128)) "$typed"
    [ -s "$DATA/m-alts.bin" ] || "$TOOLS/gen" alts 0 "$DATA/m-alts.bin"
    if [ ! -s "$m1" ]; then
        "$TOOLS/gen" num $((MB * 10000)) "$DATA/m-half.txt" 11
        sort -s -k1.1,1.15 -o "$m1" "$DATA/m-half.txt"
        "$TOOLS/gen" num $((MB * 10000)) "$DATA/m-half.txt" 12
        sort -s -k1.1,1.15 -o "$m2" "$DATA/m-half.txt"
        rm -f "$DATA/m-half.txt"
    fi
    cat "$csv" "$num" "$typed" "$m1" "$m2" >/dev/null
    ROWS=()
    matrix_row "csv #2 NUM" "$csv" "SORT(#2,NUM,A)" gnu -t, -k2,2n
    matrix_row "csv #3 CHA" "$csv" "SORT(#3,CHA,A)" gnu -t, -k3,3
    matrix_row "num 16,12 NUM" "$num" "SORT(16,12,NUM,A)" gnu -k1.16,1.27n
    matrix_row "num 1,15 CHA" "$num" "SORT(1,15,CHA,A)" gnu -k1.1,1.15
    matrix_row "num 1,15 ALP" "$num" "SORT(1,15,ALP,A)" gnu -f -k1.1,1.15
    matrix_row "MERG 1,15 CHA" "$m1,$m2" "MERG(1,15,CHA,A)" gnu -m -k1.1,1.15
    matrix_row "num 28,15 IP" "$num" "SORT(28,15,IP,A)" cha 28,15
    # The sort command's keys and orders, on LF lines of blank-separated fields.
    local sk=$DATA/m-sk.txt gp="FILE(GP,(10),())"
    gen sk $((MB * 1000000 / 60)) "$sk"
    cat "$sk" >/dev/null
    matrix_row "sk -k2" "$sk" "$gp SORT(SPAN(2),LEX,A)" gnu -k2
    matrix_row "sk -k1.3,1.8" "$sk" "$gp SORT(SPAN(1.3,1.8),LEX,A)" gnu -k1.3,1.8
    matrix_row "sk -k2,2g" "$sk" "$gp SORT(SPAN(2,2),GEN,A)" gnu -k2,2g
    matrix_row "sk -k3,3h" "$sk" "$gp SORT(SPAN(3,3),HUM,A)" gnu -k3,3h
    matrix_row "sk -k4,4M" "$sk" "$gp SORT(SPAN(4,4),MON,A)" gnu -k4,4M
    matrix_row "sk -k5,5V" "$sk" "$gp SORT(SPAN(5,5),VER,A)" gnu -k5,5V
    matrix_row "sk -k6,6fd" "$sk" "$gp SORT(SPAN(6,6),LEX-DF,A)" gnu -k6,6fd
    matrix_row "sk -u -k3,3n" "$sk" "$gp SORT(SPAN(3,3),DEC,A) DUPK(B1000)" gnu -u -k3,3n
    matrix_row "sk -k4,4M last" "$sk" "$gp SORT(SPAN(4,4),MON,A) TIEB" gnu-last -k4,4M
    local t
    for t in "1,8,PD" "9,12,ZD" "21,12,STI" "33,12,SLI" "45,12,STS" "57,12,T" "69,8,BIN" "77,8,FI" \
             "85,8,INT" "93,8,W" "101,8,E" "109,4,FL" "113,6,MVT" "119,10,SU" "119,10,ALT"; do
        local at=${t%,*} ty=${t##*,} alts=""
        [ "$ty" = ALT ] && alts="ALTS($DATA/m-alts.bin) "
        matrix_row "typed $at $ty" "$typed" "FILE(FIX,128) ${alts}SORT($at,$ty,A)" cha "$at"
    done
    echo
    echo "| row | default CORE s | CORE(0) s | against | s | ratio | peak MiB |"
    echo "|---|---:|---:|---|---:|---:|---:|"
    local r
    for r in "${ROWS[@]}"; do
        IFS='|' read -r l a b c what m <<<"$r"
        local vs="sort -S 20M"
        [ "$what" = CHA ] && vs="CHA key"
        printf '| %s | %.2f | %.2f | %s | %.2f | %.2f | %s |\n' "$l" "$a" "$b" "$vs" "$c" "$(echo "$a / $c" | bc -l)" "$m"
    done
}

# Thread counts: THREADS(n) at CORE(0) and at the default CORE, against GNU sort on all
# cores (its defaults) and on 15 threads with the memory of each CORE.
threads_case() {   # threads_case <name> <lines>
    local n=$1 in=$DATA/$1.txt job="$TOOLS/brel32_job" ref=""
    gen txt "$2" "$in"
    cat "$in" >/dev/null
    for core in "CORE(0)" "default"; do
        local c=""; [ "$core" = "default" ] || c="$core "
        for t in 1 2 4 8 15; do
            measure "$n $core T$t" "$job" "$in" "$DATA/$n.t$t" "${c}THREADS($t) WORK($DATA/work/) SORT(1,10,CHA,A)"
            [ -z "$ref" ] && ref=$DATA/$n.t$t
            cmp -s "$ref" "$DATA/$n.t$t" || echo "  OUTPUT DIFFERS: $ref $n.t$t"
            [ "$ref" = "$DATA/$n.t$t" ] || rm -f "$DATA/$n.t$t"
        done
    done
    measure "$n sort default" sort -s -k1.1,1.10 -T "$DATA/tmp" -o "$DATA/$n.s1" "$in"
    measure "$n sort p15 -S270M" sort -s -k1.1,1.10 -S 270M --parallel=15 -T "$DATA/tmp" -o "$DATA/$n.s2" "$in"
    measure "$n sort p15 -S20M" sort -s -k1.1,1.10 -S 20M --parallel=15 -T "$DATA/tmp" -o "$DATA/$n.s3" "$in"
    for k in 1 2 3; do cmp -s "$ref" "$DATA/$n.s$k" || echo "  OUTPUT DIFFERS: $ref $n.s$k"; done
    for t in 2 4 8 15; do ratio "$n CORE(0) T$t" "$n CORE(0) T1"; done
    for t in 2 4 8 15; do ratio "$n default T$t" "$n default T1"; done
    ratio "$n CORE(0) T15" "$n sort default"
    ratio "$n CORE(0) T15" "$n sort p15 -S270M"
    ratio "$n default T8" "$n sort p15 -S20M"
    rm -f "$ref" "$DATA/$n".s*
}

# DuckDB from npm, into a folder of the benchmark's own (no part of the project).
duck_install() {
    DUCK=$BUILD/duckdb
    local have=""
    [ -f "$DUCK/node_modules/@duckdb/node-api/package.json" ] &&
        have=$(node -p "require('$DUCK/node_modules/@duckdb/node-api/package.json').version")
    if [ "$have" != "$DUCKDB" ]; then
        mkdir -p "$DUCK"
        printf '{ "private": true }\n' >"$DUCK/package.json"
        npm install --prefix "$DUCK" --save-exact --no-audit --no-fund "@duckdb/node-api@$DUCKDB" >/dev/null
    fi
}

# same_lines <out> <ref> <lines> <sort key options...>: out is ref byte for byte, or else
# holds the same lines (lines: the input sorted by whole lines) in key order, ties in
# another order, as DuckDB leaves them.
same_lines() {
    local out=$1 ref=$2 lines=$3; shift 3
    if cmp -s "$out" "$ref"; then echo "  identical to sort: ${out##*/}"; return; fi
    if ! sort -C -s "$@" "$out"; then echo "  OUT OF KEY ORDER: ${out##*/}"; return; fi
    if sort -T "$DATA/tmp" "$out" | cmp -s - "$lines"; then
        echo "  the same lines in key order, ties in another order: ${out##*/}"
    else echo "  OTHER LINES: ${out##*/}"; fi
}

# The tool on all cores against GNU sort's defaults and DuckDB on the CSV of gen csv with
# LF line ends, by #2 as a number and by #3 as text; every output is new (fresh/).
duck_case() {   # duck_case <name> <lines>
    local n=$1 in=$DATA/$1.csv cli=$BUILD/cli/brel32 cores f=$DATA/fresh
    cores=$(nproc)
    duck_install
    [ -s "$in" ] || "$TOOLS/gen" csv "$2" /dev/stdout | tr -d '\r' >"$in"
    [ -s "$in.lines" ] || sort -T "$DATA/tmp" -o "$in.lines" "$in"
    cat "$in" >/dev/null
    echo "$n: $(wc -l <"$in") lines, $(stat -c %s "$in") bytes; DuckDB $DUCKDB (node $(node --version))"
    local k
    for k in "2 n -k2,2n" "3 t -k3,3"; do
        local col kind key l dkey
        read -r col kind key <<<"$k"
        dkey=c$col
        [ "$kind" = n ] && dkey="TRY_CAST(c$col AS DOUBLE)"
        l="$n $key"
        measure "$l sort default" sort -t, "$key" -T "$DATA/tmp" -o "$f/out" "$in"
        mv "$f/out" "$DATA/$n.ref"
        measure "$l brel32 default" "$cli" -t, "$key" -T "$DATA/tmp" -o "$f/out" "$in"
        same_lines "$f/out" "$DATA/$n.ref" "$in.lines" -t, "$key"
        measure "$l brel32 -S2G p$cores" "$cli" -S 2G --parallel="$cores" -t, "$key" -T "$DATA/tmp" -o "$f/out" "$in"
        same_lines "$f/out" "$DATA/$n.ref" "$in.lines" -t, "$key"
        measure "$l duckdb" node "$ROOT/bench/tools/duckdb_sort.cjs" "$DUCK" "$in" "$f/out" "$col" "$kind" "$DATA/duckdb-tmp"
        same_lines "$f/out" "$DATA/$n.ref" "$in.lines" -t, "$key"
        ratio "$l brel32 default" "$l sort default"
        ratio "$l brel32 default" "$l duckdb"
        ratio "$l brel32 -S2G p$cores" "$l duckdb"
        DROWS+=("$l sort default|sort -t, $key (defaults)" "$l brel32 default|brel32 -t, $key (defaults)"
                "$l brel32 -S2G p$cores|brel32 -S 2G --parallel=$cores -t, $key" "$l duckdb|DuckDB, $cores threads, ORDER BY $dkey")
        rm -f "$f"/* "$DATA/$n.ref"
    done
}

# 1 GB of LF lines (the lines of (a) without CR) at the tool's defaults against copying
# the file with cat on the same file system, both into new files.
copy_case() {
    local in=$DATA/d-lines.txt cli=$BUILD/cli/brel32 f=$DATA/fresh
    [ -s "$in" ] || "$TOOLS/gen" txt 10000000 /dev/stdout | tr -d '\r' >"$in"
    [ -s "$in.lines" ] || sort -T "$DATA/tmp" -o "$in.lines" "$in"
    sort -k1,1 -T "$DATA/tmp" -o "$DATA/d-lines.ref" "$in"
    cat "$in" >/dev/null
    measure "d-lines brel32 default" "$cli" -k1,1 -T "$DATA/tmp" -o "$f/out" "$in"
    same_lines "$f/out" "$DATA/d-lines.ref" "$in.lines" -k1,1
    # shellcheck disable=SC2016
    measure "d-lines cat" sh -c 'cat "$1" >"$2"' cat "$in" "$f/out"
    cmp -s "$f/out" "$in" || echo "  COPY DIFFERS"
    ratio "d-lines brel32 default" "d-lines cat"
    DROWS+=("d-lines brel32 default|brel32 -k1,1 (defaults), 1 GB of LF lines" "d-lines cat|cat in > out")
    rm -f "$f"/* "$DATA/d-lines.ref"
}

duck_table() {
    echo
    echo "| command | wall s | CPU s | peak MiB |"
    echo "|---|---:|---:|---:|"
    local r
    for r in "${DROWS[@]}"; do
        IFS='|' read -r l what <<<"$r"
        # shellcheck disable=SC2016
        printf '| %s: `%s` | %.2f | %.2f | %s |\n' "${l%% *}" "$what" "${WALL[$l]}" "${CPU[$l]}" "${MEM[$l]}"
    done
}

DROWS=()
for c in $CASES; do
    case $c in
        c) txt_case c 2000000 ;;
        a) txt_case a 10000000 ;;
        b) fix_case ;;
        s) sel_case ;;
        p) pipe_case ;;
        m) matrix_case ;;
        tc) threads_case c 2000000 ;;
        ta) threads_case a 10000000 ;;
        d) duck_case d 25000000; copy_case ;;
        d4) duck_case d4 112000000 ;;
        *) echo "unknown case $c" >&2; exit 2 ;;
    esac
done
[ ${#DROWS[@]} -eq 0 ] || duck_table
