#!/usr/bin/env bash
# The README does what it shows, run from a directory outside the repository as a
# reader runs it, with R naming the top of the repository: every "$ command" of the
# tour's shell blocks is run in order and its output compared with the lines printed
# below it; its C host is built and run by the README's own line; and the lines of
# "Sort your own file" give what LC_ALL=C sort gives on files of those names.
# Usage: readme_tour.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
source "$(dirname "$0")/lib/prologue.sh"
source "$(dirname "$0")/lib/repo.sh"
repo_standin "$work/repo"
export R=$work/repo
mkdir "$work/tour"
cd "$work/tour"

# The tour: from its heading to the next one.
awk '/^## A short tour/ {on = 1; next} /^## / {on = 0} on' "$src/README.md" >../tour.md
[ -s ../tour.md ] || { echo "FAIL: the README has no tour" >&2; exit 1; }

# Shell blocks that show a session: "$ command" lines and the output below each.
awk '
    /^```sh$/ {inblock = 1; n = 0; has = 0; next}
    inblock && /^```$/ {
        inblock = 0
        if (has) for (i = first; i < n; i++) print lines[i]
        next
    }
    inblock {
        if (!has && /^\$ /) {has = 1; first = n}
        lines[n++] = $0
    }
' ../tour.md >../expected.txt
awk '/^\$ / {sub(/^\$ /, ""); print}' ../expected.txt >../commands.txt
[ "$(wc -l <../commands.txt)" -ge 8 ] || { echo "FAIL: too few tour commands" >&2; exit 1; }

# Runs each command in one shell on a pseudo-terminal, as a reader at a terminal sees
# it, echoing it the way the README shows it. The screen loses its carriage returns and
# the progress lines that were drawn and erased.
{
    while IFS= read -r cmd; do
        printf 'printf "%%s\\n" %q\n' "\$ $cmd"
        printf '{ %s\n} 2>&1\n' "$cmd"
    done <../commands.txt
} >../tour.sh
script -q -e -c "stty cols 200 2>/dev/null; bash ../tour.sh" /dev/null </dev/null 2>&1 |
    tr -d '\r' | sed 's/.*\x1b\[K//' >../actual.txt || true
if ! diff -u ../expected.txt ../actual.txt; then
    fail "the README tour shows other output than the tool gives"
fi

# The C host program of the tour, built and run by the line below it. A sanitizer
# build needs its flags on that line.
awk '/^```c$/ {on = 1; next} /^```/ {on = 0} on' ../tour.md >host.c
awk '/^```c$/ {c = 1} /^```sh$/ && c {on = 1; next} /^```/ {on = 0} on' ../tour.md >../build-host.sh
[ -s host.c ] && [ -s ../build-host.sh ] || { echo "FAIL: the tour has no C host and line that builds it" >&2; exit 1; }
grep -q '^BREL32_SANITIZE:BOOL=ON' "$build/CMakeCache.txt" && sed -i 's/^cc /cc -fsanitize=address,undefined /' ../build-host.sh
out=$(bash -e ../build-host.sh 2>../build-host.err) || fail "the tour's C host: $out $(cat ../build-host.err)"
[ "$out" == "result 0, 4 records" ] || fail "the C host printed: $out"
[ "$(tr -d '\r' <totals.txt | head -1)" == "AT  2636564" ] || fail "the C host's totals"

# "Sort your own file": its lines on files of the names they give, against sort.
mkdir "$work/own"
cd "$work/own"
awk '/^## Sort your own file/ {on = 1; next} /^## / {on = 0} on' "$src/README.md" |
    awk '/^```sh$/ {on = 1; next} /^```/ {on = 0} on' >../own.sh
[ "$(grep -c 'build/cli/brel32' ../own.sh)" -ge 3 ] || fail "the README's Sort your own file has no lines"
for i in $(seq 400); do
    printf '%s %d %s\n' "w$((RANDOM % 50))" "$((RANDOM % 1000 - 500))" "x$((RANDOM % 7))"
done >mydata.txt
for i in $(seq 300); do
    printf '%d,%s,%s\n' "$((RANDOM % 40))" "$((RANDOM % 9))" "k$((RANDOM % 30))"
done >data.csv
shown=$(bash -e ../own.sh 2>&1) || fail "the README's Sort your own file lines: $shown"
[ "$(cat sorted.txt)" == "$(LC_ALL=C sort -k2,2n mydata.txt)" ] || fail "the README's -k2,2n line differs from sort"
[ "$(cat unique.txt)" == "$(LC_ALL=C sort -u mydata.txt)" ] || fail "the README's -u line differs from sort"
[ "$shown" == "$(LC_ALL=C sort -t, -k3,3 -k1,1nr data.csv | head)" ] || fail "the README's -t, line differs from sort"

[ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "readme tour ok"
