#!/usr/bin/env bash
# The README's tour does what it shows: every "$ command" of its shell blocks is run in
# order and its output compared with the lines printed below it, and its C host program
# is built against the library and run.
# Usage: readme_tour.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
ln -s "$build" build
ln -s "$src/examples" examples
ln -s "$src/include" include

# The tour: from its heading to the next one.
awk '/^## A short tour/ {on = 1; next} /^## / {on = 0} on' "$src/README.md" >tour.md
[ -s tour.md ] || { echo "FAIL: the README has no tour" >&2; exit 1; }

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
' tour.md >expected.txt
awk '/^\$ / {sub(/^\$ /, ""); print}' expected.txt >commands.txt
[ "$(wc -l <commands.txt)" -ge 8 ] || { echo "FAIL: too few tour commands" >&2; exit 1; }

# Runs each command in one shell on a pseudo-terminal, as a reader at a terminal sees
# it, echoing it the way the README shows it. The screen loses its carriage returns and
# the progress lines that were drawn and erased.
{
    while IFS= read -r cmd; do
        printf 'printf "%%s\\n" %q\n' "\$ $cmd"
        printf '{ %s\n} 2>&1\n' "$cmd"
    done <commands.txt
} >tour.sh
script -q -e -c "stty cols 200 2>/dev/null; bash tour.sh" /dev/null </dev/null 2>&1 |
    tr -d '\r' | sed 's/.*\x1b\[K//' >actual.txt || true
if ! diff -u expected.txt actual.txt; then
    echo "FAIL: the README tour shows other output than the tool gives" >&2
    exit 1
fi

# The C host program of the tour.
awk '/^```c$/ {on = 1; next} /^```/ {on = 0} on' tour.md >host.c
[ -s host.c ] || { echo "FAIL: the tour has no C host" >&2; exit 1; }
flags=""
grep -q '^BREL32_SANITIZE:BOOL=ON' "$build/CMakeCache.txt" && flags="-fsanitize=address,undefined"
# shellcheck disable=SC2086
cc $flags host.c -Iinclude -Lbuild -lbrel32 -Wl,-rpath,"$build" -o host
out=$(./host)
[ "$out" == "result 0, 4 records" ] || { echo "FAIL: the C host printed: $out" >&2; exit 1; }
[ "$(tr -d '\r' <totals.txt | head -1)" == "AT  2636564" ] || { echo "FAIL: the C host's totals" >&2; exit 1; }
echo "readme tour ok"
