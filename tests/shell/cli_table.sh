#!/usr/bin/env bash
# The tool as a Unix user runs it, as a table of command lines: each row gives the exit
# status, the arguments, the standard input, the expected standard output and a pattern
# for standard error. The rows of sort's options take their expected output from
# LC_ALL=C sort run on the same files with the same options. The rows cover those
# options, the forms refused with their reasons, standard input and output, the record types,
# the work-file directory and the markers under the word where a statement failed (or
# under the "[" of a comment that nothing closes).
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

# like_sort 'OPTIONS' FILE...: the tool's standard output is sort's, byte for byte, with
# the file names given and with the first file on standard input.
like_sort() {
    local opts=$1; shift
    eval "LC_ALL=C sort $opts \"\$@\"" >want.out 2>/dev/null || fail "sort $opts $* failed"
    eval "\"\$tool\" $opts \"\$@\"" >got.out 2>row.err || fail "brel32 $opts $*: $(cat row.err)"
    cmp -s want.out got.out || fail "brel32 $opts $* differs from sort"
    [ ! -s row.err ] || fail "brel32 $opts $* wrote to standard error: $(cat row.err)"
    eval "\"\$tool\" $opts" <"$1" >got.out 2>row.err || fail "brel32 $opts <$1: $(cat row.err)"
    [ "$#" -gt 1 ] || cmp -s want.out got.out || fail "brel32 $opts <$1 differs from sort"
    eval "\"\$tool\" $opts -o file.out \"\$@\"" 2>row.err || fail "brel32 $opts -o file.out: $(cat row.err)"
    cmp -s want.out file.out || fail "brel32 $opts -o file.out $* differs from sort"
}

# Generated LF files: blank- and comma-separated columns with runs of blanks, tabs,
# empty fields, case variants, numbers with signs, points and leading zeros, repeated
# keys, and lines that are a beginning of another.
RANDOM=1414
words=(apple Apple APPLE pear b B "" zeta Zeta abc "abc d" ab)
nums=(10 9 -3 0 -0 010 1.5 -1.25 .5 7. 100000 2 "" 33 -)
for i in $(seq 1 400); do
    w=${words[RANDOM % ${#words[@]}]} n=${nums[RANDOM % ${#nums[@]}]} m=${nums[RANDOM % ${#nums[@]}]}
    sp=$([ $((RANDOM % 3)) -eq 0 ] && printf '  ' || printf ' ')
    tab=$([ $((RANDOM % 5)) -eq 0 ] && printf '\t' || printf '')
    printf '%s%s%s%s %s\n' "$w" "$sp" "$tab" "$n" "$m" >>blank.txt
    printf '%s,%s,%s,%s\n' "$n" "$w" "$m" "${words[RANDOM % ${#words[@]}]}" >>comma.txt
    printf '%s\t%s\t%s\n' "$w" "$n" "$m" >>tab.txt
done
printf 'abc\nabc d\nab\n\n  lead\nabc\td\n' >>blank.txt
LC_ALL=C sort -k1,1 blank.txt >sorted1.txt
LC_ALL=C sort -k1,1 comma.txt | tr , ' ' >sorted2.txt
tr '\n' '\0' <blank.txt >zero.txt

# -u and the other equal-key rules hold lines of any length, not only up to a buffer.
for k in a b a c b; do printf '%s %05d\n' "$(head -c 3000 /dev/zero | tr '\0' "$k")" 7; done >wide.txt
like_sort '-u' wide.txt
like_sort '-u -k2,2n' wide.txt
like_sort '-s' blank.txt
like_sort '-r' blank.txt
like_sort '-n' comma.txt
like_sort '-nr' comma.txt
like_sort '-k2,2' blank.txt
like_sort '-k2,2n' blank.txt
like_sort '-k3,3n -k1,1' blank.txt
like_sort '-k2,2nr -k1,1r' blank.txt
like_sort '-k1,1f' blank.txt
like_sort '-k1,1fr -k2,2n' blank.txt
like_sort '-k2,2b' blank.txt
like_sort '-b -k2,2 -k3,3' blank.txt
like_sort '-k2b,2' blank.txt
like_sort '-k2b,2b -k1b,1 -k3,3n' blank.txt
like_sort '-r -k1,1 -k2,2n' blank.txt
like_sort '-t, -k2,2' comma.txt
like_sort '-t, -k1,1n' comma.txt
like_sort '-t , -k3,3nr -k2,2' comma.txt
like_sort '-t, -k4,4f -k1,1n' comma.txt
like_sort '-t, -k2,2b' comma.txt
like_sort "-t \$'\\t' -k2,2n" tab.txt
like_sort "-t \$'\\t' -k1,1" tab.txt
like_sort '-u' blank.txt
like_sort '-u -k1,1' blank.txt
like_sort '-ur -k1,1' blank.txt
like_sort '-t, -u -k2,2 -k4,4' comma.txt
like_sort '-m -k1,1' sorted1.txt sorted2.txt
like_sort '-s -S 2M -k2,2n' blank.txt
like_sort '-S 100 -T . -k1,1' blank.txt
like_sort '-z -k2,2n' zero.txt
like_sort '-z' zero.txt
like_sort '-k2,2n' blank.txt comma.txt tab.txt

# The forms whose meaning would differ from sort's are refused, each with its reason.
# Every key form of sort: spans of fields and characters, to the end of the line, sort's
# orders and modifiers, -u with any key, -b anywhere.
like_sort '-k2,3' blank.txt
like_sort '-k2' blank.txt
like_sort '-k2.3,2' blank.txt
like_sort '-k2,2.4' blank.txt
like_sort '-k1.2b,1.3' blank.txt
like_sort '-k2,2M' blank.txt
like_sort '-k2,2g' blank.txt
like_sort '-k2,2h -k1,1V' blank.txt
like_sort '-k1,1d -k2,2i' blank.txt
like_sort '-u -n' blank.txt
like_sort '-u -k2,2n' blank.txt
like_sort '-u -k1,1f' blank.txt
like_sort '-k1b,1 -k2,2' blank.txt
like_sort '-b' blank.txt
like_sort '-t, -k2' comma.txt
like_sort '-t" " -b -k2,2' blank.txt
row 2 '-k0,0 blank.txt' - "" "brel32: field number is zero in the key '0,0'"
row 2 "-t ab -k1,1 blank.txt" - "" "brel32: multi-character tab 'ab'"
row 2 '-T "a\"b" blank.txt' - "" "brel32: -T a\"b: the directory name holds a double quote*"
row 2 '--control-file=- blank.txt -' blank.txt "" "brel32: standard input cannot hold both the statements (--control-file=-) and the records*"
row 2 '-c --control-file=-' blank.txt "" "brel32: standard input cannot hold both the statements (--control-file=-) and the records*"
row 2 '--control-file=- --files0-from=-' blank.txt "" "brel32: standard input cannot hold both the statements (--control-file=-) and the names*"

# What is refused or unknown says what is offered instead, in one line; a statement text
# where a file name stands, as the tool's old letters took it, gets the option it needs.
row 2 '-R blank.txt' - "" "brel32: -R: a random order is not offered: the tool's orders are repeatable; sort -R gives one"
row 2 '--random-source=blank.txt blank.txt' - "" "brel32: --random-source: a random order is not offered*"
row 2 '--compress-program=gzip blank.txt' - "" "brel32: --compress-program is not offered: *; give -T a directory with room instead"
row 2 '--debug -o x.txt blank.txt' - "" "brel32: options '-o --debug' are incompatible"
row 2 '--debug --csv blank.txt' - "" "brel32: --debug marks the keys of sort's lines: it takes no control statements, --csv*"
row 2 '-x blank.txt' - "" "brel32: invalid option -- 'x'; brel32 --help lists the options"
row 2 '--frobnicate blank.txt' - "" "brel32: unrecognized option '--frobnicate'; brel32 --help lists the options"
row 2 '"SORT(1,10,CHA,A)" blank.txt' - "" "brel32: 'SORT(1,10,CHA,A)' is no file; control statements go after -e (--control=TEXT)*"
row 2 '-c "SORT(1,10,CHA,A)" -o x.txt blank.txt' - "" "brel32: 'SORT(1,10,CHA,A)' is no file; control statements go after -e*"
row 2 '--control-file="INCL(1,1,CHA,EQ,\"a\")" blank.txt' - "" \
    "brel32: cannot read the control statements from INCL(1,1,CHA,EQ,\"a\"): No such file or directory; statements given as text go after -e (--control=TEXT)"
row 2 '--copy -k1,1 blank.txt' - "" "brel32: --copy keeps the input order: it takes no ordering option, -m, -c or -C"
row 2 '-m -e "SORT(1,1,CHA,A)" blank.txt' - "" "brel32: -m merges the inputs as they come*use MERG*"
# A last line without its line end is a line, as to sort: nothing is said unless -v.
printf 'b\na' >noeol.txt
row 0 '' noeol.txt $'a\nb' ''
row 0 "-z | tr '\\0' '|'" noeol.txt $'b\na|' ''
row 0 '-v noeol.txt' - $'a\nb' $'brel32: noeol.txt: the last line has no line end; it is sorted as a line\nbrel32: 2 records written'
row 0 '-v' noeol.txt $'a\nb' $'brel32: -: the last line has no line end; it is sorted as a line\nbrel32: 2 records written'

# --show-statements prints the statements the options became, and runs nothing. Without
# -S the memory is what the input needs (a small file: the least the tool gives, 1 MB).
printf 'b 2\na 10\n' >small.txt
row 0 '--show-statements -t, -k2,2 -k1,1r -u -T /x -S 5M --parallel=2' - \
    $'[records unless a FILE or RECO statement names them: FILE(GP,(10),())]\nCORE(5120) WORK("/x/") DELI(44,NOQUOTE) SORT(SPAN(2,2),LEX,A,SPAN(1,1),LEX,D) DUPK THREADS(2)' ''
row 0 '--show-statements -r -k2.3b,3.0nb -k1 -f --parallel=4 small.txt' - \
    $'[records unless a FILE or RECO statement names them: FILE(GP,(10),())]\nWORK("/tmp/") CORE(1024) SORT(SPAN(2.3B,3B),DEC,A,SPAN(1),LEX-F,D) TIEB(D) THREADS(4)' ''
row 0 '--show-statements --crlf -e "SORT(1,5,CHA,A)" --parallel=1 small.txt' - \
    $'[records unless a FILE or RECO statement names them: FILE(TXT)]\nWORK("/tmp/") CORE(1024) THREADS(1)\nSORT(1,5,CHA,A)' ''
export TMPDIR=/var/tmp
row 0 '--show-statements -k1b,1 -z -s --parallel 64 small.txt' - \
    $'[records unless a FILE or RECO statement names them: FILE(GP,(10),())]\nWORK("/var/tmp/") FILE(GP,(0),()) CORE(1024) SORT(SPAN(1B,1),LEX,A) THREADS(64)' ''
unset TMPDIR

printf 'b 2\na 10\n' >lf.txt
printf 'b 2\r\na 10\r\n' >crlf.txt

# A read error names the input file; an output that cannot be made names the output.
mkdir adir
row 2 '-k1,1 lf.txt adir' - "" "brel32: result 216*: reading an input file failed: adir: Is a directory"
row 2 '-k1,1 -o adir/no/out.txt lf.txt' - "" "brel32: result 210*: adir/no/out.txt: No such file or directory"

# Standard input and output through pipes of over 50 MB: "-" as the input and no -o, and
# no input; "-o -" is a file named -, as sort has it.
head -c 40000000 /dev/urandom | base64 -w 60 >big.txt
LC_ALL=C sort -k1,1 big.txt | md5sum >want.sum
status=0
cat big.txt | "$tool" -k1,1 - 2>row.err | md5sum >got.sum || status=$?
[ "$status" -eq 0 ] && cmp -s want.sum got.sum || fail "- in and standard output with a 50 MB pipe: $(cat row.err)"
cat big.txt | "$tool" -k1,1 -o - 2>row.err >got.out || fail "-o - with a 50 MB pipe: $(cat row.err)"
[ ! -s got.out ] && md5sum <./- | cmp -s - want.sum || fail "-o - did not write the file named -"
rm ./- got.out
cat big.txt | "$tool" -k1,1 2>row.err | md5sum >got.sum
cmp -s want.sum got.sum || fail "no input and no -o with a 50 MB pipe: $(cat row.err)"
rm big.txt

# Record types: LF lines by default, CR LF lines giving the same fields, --crlf.
row 0 '-k1,1' lf.txt $'a 10\nb 2' ''
row 0 '-k2,2n' crlf.txt $'b 2\r\na 10\r' ''
row 0 '-e "SORT(3,1,CHA,D)"' lf.txt $'b 2\na 10' ''
row 0 '--crlf -k1,1 -' crlf.txt $'a 10\r\nb 2\r' ''
row 0 '--crlf -e "FILE(GP,(10),()) SORT(1,1,CHA,A)"' lf.txt $'a 10\nb 2' ''
row 0 '-v -k1,1 lf.txt' - $'a 10\nb 2' 'brel32: 2 records written'
row 0 '-q -k1,1 lf.txt' - $'a 10\nb 2' ''
# A large LF file read as CR LF lines is one record longer than memory: the message
# says why, not only that more memory is wanted. A long LF line is only long: no hint.
head -c 200000 /dev/zero | tr '\0' x >long.txt
row 2 '-S 80K -o out.txt long.txt' - "" \
    "brel32: result 24500: record 1 of long.txt, of 81920 to 200000 bytes, is longer than the memory of the job: CORE(236) would hold it (-S 236K)"
row 0 '-S 236K long.txt | wc -c' - "200001" ''
seq 1 100000 >lines.txt
row 2 '--crlf -e "CORE(100)" -o out.txt lines.txt' - "" \
    "brel32: result 24500: record 1 of lines.txt, of 81920 to 588895 bytes, is longer than the memory of the job: CORE(616) would hold it (-S 616K)*"$'
'"brel32: a file whose lines do not end as its record type says*"

# Work files: in $TMPDIR, or /tmp, unless -T or WORK names a directory; a current
# directory where no file can be made (here /proc) does not matter.
seq 1 200000 | awk '{ print ($1 * 7919) % 200000 }' >many.txt
LC_ALL=C sort -k1,1n many.txt | md5sum >want.sum
(cd /proc && "$tool" -S 100 -k1,1n "$work/many.txt" -o "$work/many.out") 2>row.err || fail "a job in /proc: $(cat row.err)"
md5sum <many.out | cmp -s - want.sum || fail "a job in /proc sorted wrongly"
mkdir spill
(export TMPDIR=$work/spill; cd /proc && "$tool" -S 100 -k1,1n "$work/many.txt" -o "$work/many.out") 2>row.err ||
    fail "a job with TMPDIR: $(cat row.err)"
TMPDIR='/a"b' row 0 '--show-statements --parallel=3 small.txt' - $'[records unless a FILE or RECO statement names them: FILE(GP,(10),())]\nWORK("/tmp/") CORE(1024) SORT(SPAN(1),LEX,A) TIEB THREADS(3)' ''
export TMPDIR=$work/no-such-dir
row 2 '-S 100 -k1,1n many.txt -o many.out' - "" "brel32: result 21002: *: $work/no-such-dir/*: No such file or directory"
row 2 '-S 100 -T /no/such/dir -k1,1n many.txt -o many.out' - "" "brel32: result 21002: *: /no/such/dir/*"
row 0 '-S 100 -T spill -k1,1n many.txt -o many.out' - "" ''
row 0 '-S 100 -k1,1n -e "WORK(spill/)" many.txt -o many.out' - "" ''
unset TMPDIR
md5sum <many.out | cmp -s - want.sum || fail "a job with -T or WORK sorted wrongly"
[ -z "$(ls spill)" ] || fail "work files left in spill: $(ls spill)"
printf 'SORT(1,10,CHA,A)\n  OUTR(1,5,\n\tCRLF,QQQ)\n' >job.ctl
long="SORT(1,10,CHA,A,15,9,NUM,D,30,2,XYZ,A,40,1,CHA,A)"

row 1 '--check-statements -e "SROT(1,10,CHA,A)"' - "" $'brel32: result 201: a statement keyword is not known\n  SROT(1,10,CHA,A)\n  ^^^^'
row 2 '-e "SROT(1,10,CHA,A)" -o out.txt crlf.txt' - "" $'brel32: result 201: a statement keyword is not known\n  SROT(1,10,CHA,A)\n  ^^^^'
row 1 "--check-statements -e '$long'" - "" "brel32: result 204: *"$'\n'"  $long"$'\n'"                                  ^^^"
row 2 "-e '$long' -o out.txt crlf.txt" - "" "brel32: result 204: *"$'\n'"  $long"$'\n'"                                  ^^^"
row 1 '--check-statements --control-file=job.ctl' - "" $'brel32: result 10007: *\n  \tCRLF,QQQ)\n  \t     ^^^'
row 2 '--control-file=job.ctl -o out.txt crlf.txt' - "" $'brel32: result 10007: *\n  \tCRLF,QQQ)\n  \t     ^^^'
row 1 '--check-statements --control-file=-' job.ctl "" $'brel32: result 10007: *\n  \tCRLF,QQQ)\n  \t     ^^^'
row 1 '--check-statements -e "SORT(1,10,CHA"' - "" $'brel32: result 209: *\n  SORT(1,10,CHA\n               ^'
row 1 '--check-statements -e "ADDR KEYO"' - "" 'brel32: result 10104: ADDR and KEYO cannot be combined'
# A comparand without its quotes is said to be one, with the marker under it.
row 1 '--check-statements -e "INCL(#9,NUM,GE,500) SORT(1,2,CHA,A)"' - "" \
    $'brel32: result 10068: INCL/OMIT: the comparand is not in quotes*\n  INCL(#9,NUM,GE,500) SORT(1,2,CHA,A)\n                 ^^^'
row 2 '-e "OMIT(1,1,CHA,EQ,x)" -o out.txt crlf.txt' - "" $'brel32: result 10068: *\n  OMIT(1,1,CHA,EQ,x)\n                  ^'
row 1 "--check-statements -e '[ SORT(1,1,CHA,A)'" - "" $'brel32: result 10060: a comment opened with ? is not closed by ]\n  ? SORT(1,1,CHA,A)\n  ^'
row 2 "-e 'SORT(1,10,CHA,A) [sorted' -o out.txt crlf.txt" - "" $'brel32: result 10060: *\n  SORT(1,10,CHA,A) ?sorted\n                   ^'
[ ! -e out.txt ] || fail "a job refused on its statements made an output file"

# --csv: a quoted field holds the separator, a line end and doubled quotes; the keys
# compare the values. sort cannot: it cuts the quoted comma and the line end apart.
printf 'id,name,amount\n1,"Smith, J",30\n2,"Line\nbreak",5\n3,"say ""hi""",100\n4,Adams,7\n' >quoted.csv
row 0 '--csv -t, -k3,3n quoted.csv' - $'id,name,amount\n2,"Line\nbreak",5\n4,Adams,7\n1,"Smith, J",30\n3,"say ""hi""",100' ''
row 0 '--csv -k2,2 quoted.csv' - $'4,Adams,7\n2,"Line\nbreak",5\n1,"Smith, J",30\nid,name,amount\n3,"say ""hi""",100' ''
row 0 '--csv -k2.2,2.3r quoted.csv' - $'1,"Smith, J",30\n2,"Line\nbreak",5\n4,Adams,7\n3,"say ""hi""",100\nid,name,amount' ''
row 2 '--csv -z quoted.csv' - "" 'brel32: --csv and -z: *'
# The check cuts records as they stand: types that a file header describes are refused.
for type in RV CVS DB3; do
    row 2 "-c -e 'FILE($type) SORT(1,1,CHA,A)' quoted.csv" - "" "brel32: -c and -C do not check files of the record type $type, *"
done

[ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "tool table ok"
