#!/usr/bin/env bash
# The brel32 tool as a user runs it: sorts, a copy, a merge, statements from a file and
# from standard input, names with blanks, the messages and exit status of failures,
# --check-statements, --explain, a job whose output is its input, and the wrong command
# lines; every failure exits 2, as sort does.
# Usage: cli_jobs.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
source "$(dirname "$0")/lib/prologue.sh"
cd "$work"

# run EXPECTED_STATUS ARGS...: runs the tool with standard input from /dev/null, keeps
# standard output in $out and standard error in $err.
run() {
    local want=$1; shift
    local status=0
    "$tool" "$@" </dev/null >"$work/.out" 2>"$work/.err" || status=$?
    out=$(cat "$work/.out"); err=$(cat "$work/.err")
    [ "$status" -eq "$want" ] || fail "brel32 $* exited $status, not $want (stderr: $err)"
}
same() {   # same WHAT ACTUAL EXPECTED
    [ "$2" == "$3" ] || fail "$1: got [$2], want [$3]"
}
crlf() { printf '%s\r\n' "$@"; }

crlf delta alpha charlie bravo >in.txt
crlf 3zz 1aa >a.txt
crlf 2yy 4bb >b.txt

# A sort, and the count on standard error.
run 0 -e "SORT(1,7,CHA,A)" -o out.txt in.txt
same "sort output" "$(cat out.txt)" "$(crlf alpha bravo charlie delta)"
same "sort message" "$err" ""   # silent when standard error is no terminal
run 0 -v -e "SORT(1,7,CHA,A)" -o out.txt in.txt
same "sort message with -v" "$err" "brel32: out.txt: written into a new file that replaced the old one
brel32: 4 records written"
same "sort stdout" "$out" ""

# --parallel: the same output at any thread count, and a THREADS of the user's wins;
# 0 is a wrong command line, as to sort, and above 64 the job has the engine's 64.
for i in $(seq 1 3000); do printf '%05d %d\r\n' $(( (i * 7919) % 1000 )) "$i"; done >many.txt
run 0 -q -e "CORE(100) SORT(1,5,CHA,D)" --parallel=1 -o par1.txt many.txt
run 0 -q -e "CORE(100) SORT(1,5,CHA,D)" --parallel=5 -o par5.txt many.txt
run 0 -q -e "CORE(100) SORT(1,5,CHA,D)" -o pardef.txt many.txt
run 0 -q -e "CORE(100) THREADS(2) SORT(1,5,CHA,D)" --parallel=7 -o par2.txt many.txt
same "parallel 5" "$(cmp par1.txt par5.txt && echo same)" same
same "parallel default" "$(cmp par1.txt pardef.txt && echo same)" same
same "parallel with THREADS" "$(cmp par1.txt par2.txt && echo same)" same
same "parallel sorted" "$(head -c 6 par1.txt)" "00999 "
run 2 --parallel=0 -o x.txt many.txt
run 0 --show-statements --parallel=65
[[ $out == *"THREADS(64)"* ]] || fail "--parallel=65 is not the engine's 64 threads: $out"

# --copy keeps the input order over all files; so do statements without SORT or MERG.
run 0 --copy -o copy.txt a.txt b.txt
same "copy output" "$(cat copy.txt)" "$(crlf 3zz 1aa 2yy 4bb)"
run 0 -e "" -q -o copy1.txt a.txt
same "quiet copy" "$err" ""
same "one record" "$(cat copy1.txt)" "$(crlf 3zz 1aa)"

# A merge of two files, descending.
run 0 -e "MERG(1,1,NUM,D)" -o merged.txt a.txt b.txt
same "merge output" "$(cat merged.txt)" "$(crlf 4bb 3zz 2yy 1aa)"

# Statements from standard input and from a file (comments and line breaks allowed).
status=0
printf 'SORT(1,7,CHA,D)' | "$tool" --control-file=- -o desc.txt in.txt 2>/dev/null || status=$?
same "--control-file=- status" "$status" 0
same "--control-file=- output" "$(cat desc.txt)" "$(crlf delta charlie bravo alpha)"
printf '[keep the first letter only]\r\nSORT(1,1,CHA,A)\r\nOUTR(1,1,CRLF)\r\n' >job.ctl
run 0 --control-file=job.ctl -o first.txt in.txt
same "--control-file=FILE output" "$(cat first.txt)" "$(crlf a b c d)"
run 2 --control-file=no-such.ctl -o x.txt in.txt
[[ $err == *"cannot read the control statements from no-such.ctl"* ]] || fail "unreadable -f: $err"

# Names holding blanks, commas, plus signs and brackets.
cp in.txt "my data, [1]+.txt"
run 0 -e "SORT(1,7,CHA,A)" -o "out put.txt" "my data, [1]+.txt"
same "blank names" "$(cat "out put.txt")" "$(crlf alpha bravo charlie delta)"

# INCL, SUM through the tool.
crlf "K 05" "L 01" "K 07" >sum.txt
run 0 -e "SORT(1,1,CHA,A) SUM(3,2,ZD)" -o summed.txt sum.txt
same "sum output" "$(cat summed.txt)" "$(crlf "K 12" "L 01")"
run 0 -e 'INCL(1,1,CHA,EQ,"K")' -o kept.txt sum.txt
same "incl output" "$(cat kept.txt)" "$(crlf "K 05" "K 07")"

# A statement error: its code unchanged, its meaning, exit 2, no output file.
run 2 -e "FILE(XYZ)" -o bad.txt in.txt
same "statement error" "$err" "brel32: result 10033: FILE: the file type is missing or unknown
  FILE(XYZ)
       ^^^"
[ ! -e bad.txt ] || fail "a failed parse made an output file"

# File errors: the code with the system error, the file concerned and the error text.
run 2 -e "SORT(1,7,CHA,A)" -o out2.txt data.txt
same "missing input" "$err" "brel32: result 21402: an input file cannot be opened: data.txt: No such file or directory"
run 2 -o no-dir/out.txt in.txt
same "output directory missing" "$err" \
    "brel32: result 21002: the output file or a work file cannot be opened or created: no-dir/out.txt: No such file or directory"

# --check-statements reads no input and writes no file.
run 0 --check-statements -e "SORT(1,7,CHA,A)" -o never.txt missing-input.txt
same "check ok" "$err" "brel32: statements OK"
[ ! -e never.txt ] || fail "--check-statements wrote the output"
run 1 --check-statements -e "INCL(1,1,CHA,EQ,\"A\") OMIT(1,1,CHA,EQ,\"B\")"
same "check conflict" "$err" "brel32: result 10306: INCL and OMIT cannot be combined"
run 1 --check-statements -e "ALTS(no-table.alt)"
[[ $err == "brel32: result 10055: ALTS: "*": no-table.alt"$'\n'*"ALTS(no-table.alt)"* ]] || fail "check alts: $err"
run 0 --check-statements -q -e ""
same "quiet check" "$err" ""

# --explain: plain, composed and pair codes; an unknown code; not a number.
run 0 --explain 214
same "explain 214" "$out" "214: an input file cannot be opened"
run 0 --explain 21402
same "explain 21402" "$out" "21402: an input file cannot be opened: No such file or directory (code 214, system error 2)"
run 0 --explain 21100
same "explain 21100" "$out" "21100: the output file is one of the input files (code 211, system error 0)"
run 0 --explain 10104
same "explain 10104" "$out" "10104: ADDR and KEYO cannot be combined"
run 0 --explain 10813
same "explain 10813" "$out" "10813: record-at-a-time mode and FILE TXT cannot be combined"
run 2 --explain 12345
same "explain unknown" "$err" "brel32: 12345 is not a result code of the library; brel32 --list-codes lists them"
run 2 --explain 12x

# The output is an input: a sort reads everything before it writes; a copy is refused.
cp in.txt self.txt
run 0 -e "SORT(1,7,CHA,A)" -o self.txt self.txt
same "sort in place" "$(cat self.txt)" "$(crlf alpha bravo charlie delta)"
cp in.txt self2.txt
run 2 --copy -o self2.txt self2.txt
same "copy onto input" "$err" "brel32: result 21100: the output file is one of the input files: self2.txt"
same "input kept" "$(cat self2.txt)" "$(cat in.txt)"

# The pause prompt without a terminal: its text on stderr, answered at once.
run 0 -v -e "PAUS" -o paused.txt in.txt
[[ $err == *"Ready to create output file."* ]] || fail "pause text: $err"
[[ $err == *"brel32: 4 records written" ]] || fail "pause then count: $err"

# Wrong command lines: exit 2 with a message.
run 2 -o 'x".txt' in.txt
[[ $err == *"double quote"* ]] || fail "quote in a name: $err"
run 2 -o q.txt 'in".txt'
run 2 -o x.txt --control-file=- in.txt -
run 2 -e "" --control-file=job.ctl -o x.txt in.txt
run 2 --no-such-option
run 2 -o "" in.txt

# --help and --version.
run 0 --help
[[ $out == *"Usage:"* && $out == *"--explain"* && $out == *"--check-statements"* ]] || fail "--help: $out"
version=$(sed -n 's/^project(brel32 VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
run 0 --version
same "--version" "$out" "brel32 $version"

[ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "cli jobs ok"
