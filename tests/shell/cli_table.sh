#!/usr/bin/env bash
# The tool as a Unix user runs it, as a table of command lines: each row gives the exit
# status, the arguments, the standard input, the expected standard output and a pattern
# for standard error. The rows cover the markers under the word where the parse of the
# statements stopped.
# Usage: cli_table.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
source "$(dirname "$0")/lib/prologue.sh"
cd "$work"

# row STATUS 'ARGS' STDIN EXPECTED_STDOUT 'STDERR_PATTERN': ARGS is split by the shell
# (quotes allowed), STDIN names a file (- for none), the pattern is a glob matched
# against all of standard error.
row() {
    local want=$1 args=$2 in=$3 expect=$4 pattern=$5 status=0
    [ "$in" == "-" ] && in=/dev/null
    eval "\"\$tool\" $args" <"$in" >row.out 2>row.err || status=$?
    [ "$status" -eq "$want" ] || fail "brel32 $args: exit $status, not $want ($(cat row.err))"
    [ "$(cat row.out)" == "$expect" ] || fail "brel32 $args: stdout [$(head -c 300 row.out)], want [$expect]"
    # shellcheck disable=SC2053
    [[ "$(cat row.err)" == $pattern ]] || fail "brel32 $args: stderr [$(cat row.err)] does not match [$pattern]"
}

printf 'b\r\na\r\n' >crlf.txt
printf 'SORT(1,10,CHA,A)\n  OUTR(1,5,\n\tCRLF,QQQ)\n' >job.ctl
long="SORT(1,10,CHA,A,15,9,NUM,D,30,2,XYZ,A,40,1,CHA,A)"

row 1 '--check -c "SROT(1,10,CHA,A)"' - "" $'brel32: result 201: a statement keyword is not known\n  SROT(1,10,CHA,A)\n  ^^^^'
row 1 '-c "SROT(1,10,CHA,A)" -o out.txt crlf.txt' - "" $'brel32: result 201: a statement keyword is not known\n  SROT(1,10,CHA,A)\n  ^^^^'
row 1 "--check -c '$long'" - "" "brel32: result 204: *"$'\n'"  $long"$'\n'"                                  ^^^"
row 1 "-c '$long' -o out.txt crlf.txt" - "" "brel32: result 204: *"$'\n'"  $long"$'\n'"                                  ^^^"
row 1 '--check -f job.ctl' - "" $'brel32: result 10007: *\n  \tCRLF,QQQ)\n  \t     ^^^'
row 1 '-f job.ctl -o out.txt crlf.txt' - "" $'brel32: result 10007: *\n  \tCRLF,QQQ)\n  \t     ^^^'
row 1 '--check -f -' job.ctl "" $'brel32: result 10007: *\n  \tCRLF,QQQ)\n  \t     ^^^'
row 1 '--check -c "SORT(1,10,CHA"' - "" $'brel32: result 209: *\n  SORT(1,10,CHA\n               ^'
row 1 '--check -c "ADDR KEYO"' - "" 'brel32: result 10104: ADDR and KEYO cannot be combined'
[ ! -e out.txt ] || fail "a job refused on its statements made an output file"

[ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "tool table ok"
