#!/usr/bin/env bash
# Every result code of the public header has words in the library's table, the table
# holds no code the header lacks, docs/result-codes.md lists exactly that table, and each
# pair of statements the table calls incompatible is refused by the parser with that code.
# Usage: cli_codes.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
source "$(dirname "$0")/lib/prologue.sh"

"$tool" --list-codes >"$work/table.tsv"
cut -f1 "$work/table.tsv" >"$work/table.codes"
sort -n -c "$work/table.codes" || fail "--list-codes is not in numeric order"
[ "$(sort -u "$work/table.codes" | wc -l)" -eq "$(wc -l <"$work/table.codes")" ] || fail "a code is listed twice"

# The codes the public header names, and the pair codes 10000 + 100 a + b (1 <= a < b <= 20).
sed -n '/^enum brel32_result {/,/^};/s/^ *BREL32_[A-Z_0-9]* *= *\([0-9][0-9]*\),.*/\1/p' "$src/include/brel32.h" |
    sort -n >"$work/header.codes"
[ -s "$work/header.codes" ] || fail "no codes read from brel32.h"
# Every name the library uses inside is one of the header's.
while read -r name; do
    grep -q "^ *$name *= *[0-9]" "$src/include/brel32.h" || fail "$name of result_codes.h is not in brel32.h"
done < <(sed -n 's/^ *[a-z_0-9]* *= *\(BREL32_[A-Z_0-9]*\),.*/\1/p' "$src/src/job/result_codes.h")
while read -r code; do
    grep -qx "$code" "$work/table.codes" || fail "result code $code has no words in the library's table"
done <"$work/header.codes"
is_pair() {
    local c=$1 a b
    [ "$c" -gt 10000 ] && [ "$c" -lt 12100 ] || return 1
    a=$(((c - 10000) / 100)); b=$(((c - 10000) % 100))
    [ "$a" -ge 1 ] && [ "$a" -lt "$b" ] && [ "$b" -le 20 ]
}
while read -r code; do
    grep -qx "$code" "$work/header.codes" || is_pair "$code" || fail "the library explains $code, which its header does not name"
done <"$work/table.codes"

# The documentation's table is the library's table.
sed -n 's/^| \([0-9][0-9]*\) | \(.*\) |$/\1\t\2/p' "$src/docs/result-codes.md" >"$work/doc.tsv"
if ! diff -u "$work/table.tsv" "$work/doc.tsv" >"$work/doc.diff"; then
    fail "docs/result-codes.md differs from brel32 --list-codes (regenerate its table with:
    brel32 --list-codes | sed 's/\t/ | /; s/^/| /; s/\$/ |/')"
    cat "$work/doc.diff" >&2
fi

# The pair codes against the parser. One statement per statement flag; the FILE types
# BT (refused on its own) and record-at-a-time mode (flag 8) cannot be set in a batch.
declare -A stmt=(
    [1]="ADDR" [2]="BYPA" [3]='INCL(1,1,CHA,EQ,"A")' [4]="KEYO" [5]="LIMI(5)"
    [6]='OMIT(1,1,CHA,EQ,"A")' [7]="OUTR(1,1)" [9]="RECO(10)" [10]="SORT(1,1,CHA,A)"
)
declare -A ftype=([11]=FIX [12]=FE [13]=TXT [14]=VS [16]=RV [17]=CVS [18]=PRE [19]=GP [20]=DB3)
declare -A fops=([11]=",10" [12]="" [18]=",10" [19]=",(13,10),()")
# A later FILE statement reads the operands of the first type named so far among FIX,
# FE, PRE, GP; and any FILE or RECO clears TXT, so a FILE TXT comes last.
pair_text() {
    local a=$1 b=$2
    if [ -z "${ftype[$a]:-}" ]; then
        if [ -n "${ftype[$b]:-}" ]; then echo "${stmt[$a]} FILE(${ftype[$b]}${fops[$b]:-})"; else echo "${stmt[$a]} ${stmt[$b]}"; fi
        return
    fi
    local first=$b second=$a chosen=""
    [ "$b" -eq 13 ] && { first=$a; second=$b; }
    for t in 11 12 18 19; do
        if [ "$t" -eq "$a" ] || [ "$t" -eq "$b" ]; then chosen=$t; break; fi
    done
    echo "FILE(${ftype[$first]}${fops[$first]:-}) FILE(${ftype[$second]}${chosen:+${fops[$chosen]:-}})"
}
checked=0
for a in $(seq 1 19); do
    for b in $(seq $((a + 1)) 20); do
        [ -n "${stmt[$a]:-}${ftype[$a]:-}" ] && [ -n "${stmt[$b]:-}${ftype[$b]:-}" ] || continue
        text=$(pair_text "$a" "$b")
        code=$((10000 + 100 * a + b))
        got=0
        "$tool" --check-statements -q -e "$text" 2>"$work/err" || got=$(sed -n 's/^brel32: result \([0-9]*\):.*/\1/p' "$work/err")
        if grep -qx "$code" "$work/table.codes"; then
            [ "$got" == "$code" ] || fail "$text: got ${got:-?}, want $code"
            checked=$((checked + 1))
        else
            [ "$got" != "$code" ] || fail "$text: the parser refuses with $code, which the library's table does not list"
        fi
    done
done
[ "$checked" -ge 50 ] || fail "only $checked pair codes were checked"

[ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "result codes ok ($(wc -l <"$work/table.codes") codes, $checked pairs checked)"
