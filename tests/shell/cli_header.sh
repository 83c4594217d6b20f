#!/usr/bin/env bash
# --header[=N]: the first N lines of the first input come first, as they stand; as many
# lines at the head of every input are its header and are dropped. Random files and
# option sets against GNU sort on the lines after the headers (sort, -m, -c with the
# line number counted from the file's first line), then CSV records whose header holds
# a quoted line end, and standard input.
# Usage: cli_header.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
source "$(dirname "$0")/lib/prologue.sh"
cd "$work"
export LC_ALL=C

# The lines of FILE after the first N, each with its line end.
tail_of() { tail -n +"$(($1 + 1))" "$2" | sed -e '$a\'; }
# The first N lines of FILE, the last one given a line end when it lacks one.
head_of() { head -n "$1" "$2" | sed -e '$a\'; }

RANDOM=${BREL32_CLI_HEADER_SEED:-2027}
words=(a b B "a b" "" 10 9 -3 1.5 " x" zz "c,d" "x	y")
random_file() {   # random_file NAME: 0 to 9 lines, the last one sometimes without its line end
    local n=$((RANDOM % 10)) i line
    : >"$1"
    for ((i = 0; i < n; i++)); do
        line="${words[RANDOM % ${#words[@]}]} ${words[RANDOM % ${#words[@]}]}"
        printf '%s\n' "$line" >>"$1"
    done
    if [ "$n" -gt 0 ] && [ $((RANDOM % 3)) -eq 0 ]; then truncate -s -1 "$1"; fi
}
option_sets=('' -r -n -u '-k2,2' '-k2,2n -k1,1r' '-s -k1,1' '-t, -k2' '-u -k2,2n' -f)

for ((round = 0; round < 60; round++)); do
    files=() ; count=$((1 + RANDOM % 3))
    for ((f = 0; f < count; f++)); do random_file "in$f.txt"; files+=("in$f.txt"); done
    n=$((1 + RANDOM % 3))
    opts=${option_sets[RANDOM % ${#option_sets[@]}]}
    header=--header=$n
    [ "$n" -eq 1 ] && [ $((RANDOM % 2)) -eq 0 ] && header=--header
    what="brel32 $header $opts ${files[*]}"

    # The sort, also with the first file on standard input.
    { head_of "$n" "${files[0]}"; for f in "${files[@]}"; do tail_of "$n" "$f"; done | eval "sort $opts"; } >want.out
    eval "\"\$tool\" $header $opts \"\${files[@]}\"" >got.out 2>got.err || fail "$what: exit $?: $(cat got.err)"
    cmp -s want.out got.out || fail "$what: [$(od -c got.out | head -5)], want [$(od -c want.out | head -5)]"
    eval "\"\$tool\" $header $opts - \"\${files[@]:1}\"" <"${files[0]}" >got.out 2>got.err || fail "$what (pipe): $(cat got.err)"
    cmp -s want.out got.out || fail "$what, the first from a pipe: [$(od -c got.out | head -5)]"

    # The merge as it comes, of the lines after the headers.
    for f in "${files[@]}"; do tail_of "$n" "$f" >"tail_$f"; done
    { head_of "$n" "${files[0]}"; eval "sort -m $opts" "${files[@]/#/tail_}"; } >want.out
    eval "\"\$tool\" -m $header $opts \"\${files[@]}\"" >got.out 2>got.err || fail "-m $what: $(cat got.err)"
    cmp -s want.out got.out || fail "-m $what: [$(od -c got.out | head -5)], want [$(od -c want.out | head -5)]"

    # The check of one input: the header is in no order, the line numbers are the file's.
    s_status=0 t_status=0
    eval "sort -c $opts tail_${files[0]}" 2>want.err || s_status=$?
    eval "\"\$tool\" -c $header $opts \"\${files[0]}\"" 2>got.err || t_status=$?
    [ "$t_status" -eq "$s_status" ] || fail "-c $what: exit $t_status, not $s_status"
    if [ "$s_status" -eq 1 ]; then
        line=$(sed -n 's/^sort: [^:]*:\([0-9]*\): disorder: .*/\1/p' want.err)
        grep -q "^brel32: ${files[0]}:$((line + n)): disorder: " got.err || fail "-c $what: says [$(cat got.err)], sort [$(cat want.err)]"
    fi
done

# --debug marks the keys of the sorted lines only: the header is written as it stands.
printf 'name size\nb 10\na 2\nc 1\n' >debug.txt
{ head -n 1 debug.txt; tail -n +2 debug.txt | sort --debug -k2,2n 2>/dev/null; } >want.out
"$tool" --debug --header -k2,2n debug.txt >got.out 2>/dev/null || fail "--debug --header failed"
cmp -s want.out got.out || fail "--debug --header: [$(cat got.out)], want [$(cat want.out)]"

# CSV: the header is the first record, a quoted line end inside it; --copy keeps the
# order of the rest; a wrong count is refused as sort refuses a wrong number.
printf '"first\nname",amount\nb,2\n"a,x",10\n' >one.csv
printf 'name,amount\nc,1\n' >two.csv
row() {   # row STATUS 'ARGS' EXPECTED_STDOUT 'STDERR_PATTERN'
    local status=0
    eval "\"\$tool\" $2" >row.out 2>row.err </dev/null || status=$?
    [ "$status" -eq "$1" ] || fail "brel32 $2: exit $status, not $1 ($(cat row.err))"
    [ "$(cat row.out)" == "$3" ] || fail "brel32 $2: stdout [$(cat row.out)], want [$3]"
    # shellcheck disable=SC2053
    [[ "$(cat row.err)" == $4 ]] || fail "brel32 $2: stderr [$(cat row.err)] does not match [$4]"
}
row 0 '--csv --header -t, -k2,2n one.csv two.csv' $'"first\nname",amount\nc,1\nb,2\n"a,x",10' ''
row 0 '--csv --header -k1,1 one.csv two.csv' $'"first\nname",amount\n"a,x",10\nb,2\nc,1' ''
row 0 '--csv --header=2 --copy one.csv two.csv' $'"first\nname",amount\nb,2\n"a,x",10' ''
row 0 '--header --copy one.csv two.csv' $'"first\nname",amount\nb,2\n"a,x",10\nc,1' ''   # plain lines: the quote means nothing
row 1 '--csv --header -c -k1,1 one.csv' '' $'brel32: one.csv:3: disorder: "a,x",10'   # records, counted from the header's
row 0 '--csv --header=5 one.csv two.csv' $'"first\nname",amount\nb,2\n"a,x",10' ''
row 2 '--header=0 one.csv' '' "brel32: invalid --header argument '0'*"
row 2 '--header=x one.csv' '' "brel32: invalid --header argument 'x'*"
"$tool" --header=3 --show-statements -k2 | grep -q 'BYPA(3,HEAD)' || fail "--show-statements does not show the header"

[ "$failures" -eq 0 ] || exit 1
echo "cli_header: all checks passed"
