#!/usr/bin/env bash
# --debug as sort has it: the same marks under the output lines, the same warnings on
# standard error (after "brel32: " instead of "sort: ") and the same exit status as
# LC_ALL=C sort --debug, first for a table of option sets that earn each warning, then
# for random small files (blanks, tabs, signed and pointed numbers, exponents, sizes,
# months, versions, control bytes, empty fields, no final line end) and random keys,
# sorted, merged and zero-ended. Then what sort refuses with --debug, and the tool's own
# options it takes none of.
# Usage: cli_debug.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
source "$(dirname "$0")/lib/prologue.sh"
cd "$work"

rows=0
# same 'ARGS' [INPUT]: the tool and sort on ARGS (standard input from INPUT, else
# nothing) give the same standard output, warnings and exit status. The words of a
# refusal (exit 2) are the tool's own; they start with brel32:. Sets compared when sort
# ran the job and the two agree.
same() {
    local args=$1 in=${2:-/dev/null} s_status=0 t_status=0
    compared=0
    eval "LC_ALL=C sort --debug $args" <"$in" >want.out 2>want.err || s_status=$?
    eval "\"\$tool\" --debug $args" <"$in" >got.out 2>got.err || t_status=$?
    rows=$((rows + 1))
    local what="brel32 --debug $args <$in"
    [ "$t_status" -eq "$s_status" ] || { fail "$what: exit $t_status, not $s_status: $(head -c 300 got.err)"; return; }
    if [ "$s_status" -eq 2 ]; then
        [[ $(cat got.err) == brel32:* ]] || fail "$what: the message does not start with brel32: [$(cat got.err)]"
        return 0
    fi
    sed 's/^sort: /brel32: /' want.err | cmp -s - got.err ||
        { fail "$what: warns [$(cat got.err)], not [$(cat want.err)]"; return 1; }
    cmp -s want.out got.out || {
        fail "$what: the marks differ: $(diff want.out got.out | head -n 12 | od -c | head -n 12)"
        return
    }
    compared=1
}

# warns 'ARGS' 'LINE': sort warns LINE for ARGS (so the row tests what it is meant to),
# and the tool the same.
warns() {
    LC_ALL=C sort --debug $1 </dev/null 2>&1 >/dev/null | grep -qF "sort: $2" || fail "sort --debug $1 does not warn [$2]"
    same "$1"
}
warns '' 'text ordering performed using simple byte comparison'
warns '-k2n' 'key 1 is numeric and spans multiple fields'
warns '-k1,1 -k2,3g' 'key 2 is numeric and spans multiple fields'
warns '-t: -k2h' 'key 1 is numeric and spans multiple fields'
warns '-k2,2n' "note numbers use '.' as a decimal point in this locale"
warns '-g' "note numbers use '.' as a decimal point in this locale"
warns '-k2,1' 'key 1 has zero width and will be ignored'
warns '-k1,1 -k3,2n' 'key 2 has zero width and will be ignored'
warns '-k2,2' "leading blanks are significant in key 1; consider also specifying 'b'"
warns '-k1.2n' "leading blanks are significant in key 1; consider also specifying 'b'"
warns '-k2b,2.3' "leading blanks are significant in key 1; consider also specifying 'b'"
warns '-b -k1,1n' "option '-b' is ignored"
warns '-s -fr -k1,1n' "options '-fr' are ignored"
warns '-r -k1,1n' "option '-r' only applies to last-resort comparison"
warns '-bdr -k1,1g -k2,2M' "options '-bd' are ignored"
warns '-di -k1,1i' "option '-d' is ignored"
warns '-i -k1d,1i' "option '-i' is ignored"
warns '+1 -2' "obsolescent key '+1 -2' used; consider '-k 2,2' instead"
warns '+0.2b' "obsolescent key '+0' used; consider '-k 1' instead"
# Forms that earn no warning beyond the first.
for a in -k1b,1 -k2,2bn -k1,1.3 '-t: -k2,2' -k1,1M '-b -k1,1' -n -r '-s -r' '-u -r' -k2.2,2.1 '-n -k1,1n'; do
    same "$a"
done

# The options that change no mark, and the ways of naming the inputs.
printf 'b 10\na\t2x\n  c -3.5e2\n\nfoo' >fixed.txt
printf 'fixed.txt\0fixed.txt\0' >names0
for a in '-S 1K fixed.txt' '-T . -k2 fixed.txt' '--parallel=2 -n fixed.txt' '--batch-size=2 fixed.txt' '-y fixed.txt' \
         '--files0-from=names0' '-k2,2n -- fixed.txt' 'fixed.txt -r' '- fixed.txt <fixed.txt' '--deb -u fixed.txt'; do
    same "$a"
done

# Random files and keys. BREL32_CLI_DEBUG_ROUNDS sets the number of option sets.
RANDOM=${BREL32_CLI_DEBUG_SEED:-2611}
words=(a A b zz "" 10 -3 +4 0 -0 007 1.5 -.5 5. . - 1e3 -2E-2 0x1F inf 2K 3k 1M -5G 7T jan FEB Mar xyz 1.2.10
       1.10 v2 x.tar a-b _ "~" $'\x80z' $'a\001b' $'c\rd' 1,000 :: 9:30)
gaps=(" " " " "  " $'\t' ":" " :" $'\t ' "")
# (No NaN: sort -g orders NaNs by the bytes of a long double, padding included.)
make_file() {   # make_file NAME END: a dozen lines ended by END (\n or \0)
    local n=$((RANDOM % 12 + 1)) i j line
    : >"$1"
    for ((i = 0; i < n; i++)); do
        line=""
        [ $((RANDOM % 4)) -eq 0 ] && line=${gaps[RANDOM % 3]}
        for ((j = RANDOM % 5; j > 0; j--)); do
            line+=${words[RANDOM % ${#words[@]}]}${gaps[RANDOM % ${#gaps[@]}]}
        done
        if [ "$i" -eq $((n - 1)) ] && [ $((RANDOM % 3)) -eq 0 ]; then printf '%s' "$line" >>"$1"
        else printf "%s$2" "$line" >>"$1"; fi
    done
}
orders=(n g h M V "" "" "")
letters() {   # one key's letters (or the global ones): at most one order, no d or i with a number
    local o=${orders[RANDOM % ${#orders[@]}]} s=""
    [ $((RANDOM % 4)) -eq 0 ] && s+=b
    [ $((RANDOM % 6)) -eq 0 ] && s+=f
    [ $((RANDOM % 5)) -eq 0 ] && s+=r
    if [ -z "$o" ] || [ "$o" = V ]; then
        case $((RANDOM % 8)) in 0) s+=d ;; 1) s+=i ;; esac
    fi
    printf '%s' "$s$o"
}
position() {   # FIELD[.CHAR]
    local p=$((RANDOM % 4 + 1))
    [ $((RANDOM % 3)) -eq 0 ] && p+=.$((RANDOM % 3 + ${1:-1}))
    printf '%s' "$p"
}
key() {
    local k
    k=$(position 1)$( [ $((RANDOM % 3)) -eq 0 ] && letters)
    [ $((RANDOM % 4)) -ne 0 ] && k+=,$(position 0)$( [ $((RANDOM % 3)) -eq 0 ] && letters)
    printf -- '-k%s' "$k"
}
options() {
    local a="" g n
    g=$(letters)
    [ -n "$g" ] && [ $((RANDOM % 2)) -eq 0 ] && a+=" -$g"
    for ((n = RANDOM % 3; n > 0; n--)); do a+=" $(key)"; done
    [ $((RANDOM % 6)) -eq 0 ] && a+=" +$((RANDOM % 3))$( [ $((RANDOM % 2)) -eq 0 ] && printf ' -%d' $((RANDOM % 3 + 1)))"
    case $((RANDOM % 6)) in 0) a+=" -t:" ;; 1) a+=" -t' '" ;; 2) a+=" -t\$'\\t'" ;; esac
    case $((RANDOM % 6)) in 0) a+=" -s" ;; 1) a+=" -u" ;; 2) a+=" -su" ;; esac
    printf '%s' "$a"
}
sets=0
for i in $(seq 1 "${BREL32_CLI_DEBUG_ROUNDS:-120}"); do
    a=$(options)
    # Forms the tool does not offer are refused by it (its table tests them).
    eval "\"\$tool\" --show-statements $a" >/dev/null 2>&1 || continue
    make_file lines.txt '\n'
    same "$a lines.txt"
    sets=$((sets + compared))
    same "$a" lines.txt
    make_file zero.txt '\0'
    same "-z $a zero.txt"
    if [ $((i % 5)) -eq 0 ]; then
        make_file other.txt '\n'
        eval "LC_ALL=C sort $a lines.txt" >half1 2>/dev/null || true
        eval "LC_ALL=C sort $a other.txt" >half2 2>/dev/null || true
        same "-m $a half1 half2"
    fi
done
[ "$sets" -gt 50 ] || fail "only $sets random option sets compared"

# What sort refuses with --debug, and the options of the tool's own it takes none of.
printf 'b\na\n' >two.txt
for a in '-c two.txt' '-C two.txt' '--check=quiet two.txt' '--check=diagnose-first two.txt' '-o out.txt two.txt' \
         '-c -o out.txt two.txt'; do
    same "$a"
done
[ ! -e out.txt ] || fail "--debug -o wrote out.txt"
expect_refusal() {
    local status=0
    eval "\"\$tool\" --debug $1" >got.out 2>got.err </dev/null || status=$?
    [ "$status" -eq 2 ] || fail "brel32 --debug $1: exit $status, not 2"
    [[ $(cat got.err) == "brel32: --debug marks the keys of sort's lines: it takes no "*"; --show-statements prints"* ]] ||
        fail "brel32 --debug $1: says [$(cat got.err)]"
    [ ! -s got.out ] || fail "brel32 --debug $1 wrote to standard output"
}
expect_refusal '--csv two.txt'
expect_refusal '--crlf two.txt'
expect_refusal '--copy two.txt'
expect_refusal '-e "SORT(1,1,CHA,A)" two.txt'
expect_refusal '--control-file=two.txt two.txt'

[ "$failures" -eq 0 ] || { echo "$failures failure(s) of $rows rows" >&2; exit 1; }
echo "$rows command lines as sort --debug"
