#!/usr/bin/env bash
# The documented examples work. Those of docs/control-language.md are statements the
# library accepts: each line of its ctl blocks, and the Example column of its tables of
# options, field types and file types, passes brel32 --check. Each host program of
# docs/c-interface.md compiles without warnings and runs successfully.
# Usage: doc_examples.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
source "$(dirname "$0")/lib/prologue.sh"
doc=$src/docs/control-language.md
cd "$work"

# The collating tables the ALTS examples name.
{ printf '\254'; head -c 264 /dev/zero | tr '\0' '\1'; } >t.alt
cp t.alt collate.tab

awk '/^```ctl$/ {on = 1; next} /^```$/ {on = 0} on && NF' "$doc" >examples.txt
# Tables: the cell of the Example column, when it holds one backticked statement text.
awk -F'|' '
    /^## / {section = $0}
    /^### Options/ {section = "options"}
    /^\| / && section ~ /options|Field types|File types/ {
        col = section == "options" ? 3 : NF - 1
        cell = $col
        if (cell ~ /^ *`[A-Z]/ && cell !~ /Example/) {
            n = split(cell, parts, "`")
            for (i = 2; i <= n; i += 2) print parts[i]
        }
    }
' "$doc" >>examples.txt
[ "$(wc -l <examples.txt)" -ge 60 ] || fail "only $(wc -l <examples.txt) examples found"

while IFS= read -r text; do
    "$tool" --check -q -c "$text" 2>err.txt || fail "[$text]: $(cat err.txt)"
done <examples.txt

# The host programs, each run in a directory holding the sample data.
ln -s "$src/examples" examples
flags=""
grep -q '^BREL32_SANITIZE:BOOL=ON' "$build/CMakeCache.txt" && flags="-fsanitize=address,undefined"
awk -v dir="$work" '
    /^```c$/ {on = 1; n++; file = sprintf("%s/host%d.c", dir, n); next}
    /^```$/ {on = 0}
    on {print > file}
' "$src/docs/c-interface.md"
hosts=0
for c in host*.c; do
    grep -q 'int main' "$c" || continue
    hosts=$((hosts + 1))
    # shellcheck disable=SC2086
    if ! cc $flags -Wall -Wextra -Werror -I"$src/include" "$c" -L"$build" -lbrel32 -Wl,-rpath,"$build" \
            -o "${c%.c}" 2>cc.txt; then
        fail "$c of docs/c-interface.md does not compile: $(cat cc.txt)"
        continue
    fi
    "./${c%.c}" >run.txt 2>&1 || fail "$c of docs/c-interface.md failed: $(cat run.txt)"
done
[ "$hosts" -ge 7 ] || fail "only $hosts host programs found in docs/c-interface.md"

[ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "$(wc -l <examples.txt) statement examples and $hosts host programs ok"
