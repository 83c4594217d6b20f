#!/usr/bin/env bash
# What a person at a terminal sees: the tool runs under script(1) on a pseudo-terminal.
# The progress line is drawn in place and cleared before the record count; the pause
# prompt waits for Enter; a debug window asks y/n, and No silences the later ones.
# Usage: cli_terminal.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
source "$(dirname "$0")/lib/prologue.sh"
cd "$work"
if ! command -v script >/dev/null; then
    echo "script(1) is missing (package bsdutils)" >&2
    exit 1
fi

# on_terminal INPUT COMMAND: runs COMMAND on a pseudo-terminal, typing INPUT into it;
# the screen's bytes go to $work/screen. The keyboard stays open until COMMAND is done.
on_terminal() {
    local input=$1 cmd=$2 i
    rm -f "$work/done"
    { sleep 0.2; printf '%b' "$input"
      for i in $(seq 600); do [ -e "$work/done" ] && break; sleep 0.05; done; } |
        script -q -f -e -c "stty cols 200 2>/dev/null; $cmd; touch '$work/done'" /dev/null >"$work/screen" 2>&1
}

# 40000 records of 22 bytes in a scrambled order; a small memory makes many runs.
awk 'BEGIN { for (i = 0; i < 40000; i++) printf "%08d key %08d\r\n", (i * 7919) % 40000, i }' >big.txt
size=$(stat -c %s big.txt)

on_terminal "" "'$tool' -e 'CORE(80) SORT(1,8,CHA,A)' -o sorted.txt big.txt; echo status=\$?"
grep -q 'status=0' screen || fail "the sort on a terminal failed: $(cat screen)"
cmp -s sorted.txt <(LC_ALL=C sort big.txt) || fail "the sort on a terminal gave a wrong output"
esc=$'\033'
# The progress lines: carriage return, the line, erase to its end.
lines=$(tr '\r' '\n' <screen | grep -c "^brel32: [0-9]*%, .* of .*, [0-9]* records" || true)
[ "$lines" -ge 1 ] || fail "no progress line was drawn: $(cat -v screen)"
tr '\r' '\n' <screen | grep -q "^brel32: 100%, .*, 40000 records, [0-9]* runs, merge pass [0-9]*${esc}\[K" ||
    fail "the last progress line does not show the whole input: $(cat -v screen)"
# Cleared before the count: the count follows an erase, on a clean line.
grep -q $'\r'"${esc}\[Kbrel32: 40000 records written" screen || fail "the progress line was not cleared: $(cat -v screen)"
[ "$size" -gt 0 ]

# A narrow terminal: each progress line fits in its width with whole parts only, and
# 100% stands on the last one alone, when the job has ended.
on_terminal "" "stty cols 40; '$tool' -e 'CORE(80) SORT(1,8,CHA,A)' -o sorted4.txt big.txt; echo status=\$?"
grep -q 'status=0' screen || fail "the sort on a narrow terminal failed"
tr '\r' '\n' <screen | sed -n "s/${esc}\[K//g; / records written$/d; /^brel32: /p" >progress.txt
[ -s progress.txt ] || fail "no progress on a narrow terminal: $(cat -v screen)"
part='([0-9.]+ K?M?G?i?B of [0-9.]+ K?M?G?i?B|[0-9]+ records|[0-9]+ runs|merge pass [0-9]+|[0-9]+ merged)'
while IFS= read -r line; do
    [ "${#line}" -lt 40 ] || fail "a progress line is wider than the terminal: [$line]"
    [[ $line =~ ^brel32:\ [0-9]+%(,\ $part)*$ ]] || fail "a progress line with a cut part: [$line]"
done <progress.txt
[ "$(grep -c '100%' progress.txt)" -le 1 ] && tail -1 progress.txt | grep -q '100%' ||
    fail "100% before the end, or not at the end: $(cat progress.txt)"

# -q: no progress and no count.
on_terminal "" "'$tool' -q -e 'CORE(80) SORT(1,8,CHA,A)' -o sorted2.txt big.txt; echo status=\$?"
grep -q 'status=0' screen || fail "quiet sort failed"
if grep -q 'records' screen; then fail "-q still shows progress or the count: $(cat -v screen)"; fi

# Progress goes to a terminal only: with stderr in a file, no control bytes.
"$tool" -e 'CORE(80) SORT(1,8,CHA,A)' -o sorted3.txt big.txt 2>err.txt </dev/null
[ "$(cat err.txt)" == "" ] || fail "progress or the count written to a file: $(cat -v err.txt)"
# -v gives a line for each merge pass before the count (the merges depend on the cores).
"$tool" -v -e 'CORE(80) SORT(1,8,CHA,A)' -o sorted3.txt big.txt 2>err.txt </dev/null
[ "$(tail -n 1 err.txt)" == "brel32: 40000 records written" ] && grep -q '^brel32: merge pass 1: ' err.txt &&
    grep -qx 'brel32: sorted3.txt: written into a new file that replaced the old one' err.txt &&
    ! grep -q -v -e '^brel32: merge pass [0-9]*: [0-9]* runs into ' -e '^brel32: 40000 records written$' \
        -e '^brel32: sorted3.txt: written into a new file that replaced the old one$' err.txt &&
    ! grep -q $'[\r\e]' err.txt || fail "progress written to a file: $(cat -v err.txt)"

printf 'b\r\na\r\n' >small.txt
# The pause prompt waits for Enter.
on_terminal "\n" "'$tool' -e 'PAUS' -o paused.txt small.txt; echo status=\$?"
grep -q 'Ready to create output file.' screen || fail "no pause prompt: $(cat -v screen)"
grep -q 'Press Enter to continue.' screen || fail "the pause does not ask for Enter: $(cat -v screen)"
grep -q 'status=0' screen || fail "the paused job failed: $(cat -v screen)"
[ "$(cat paused.txt)" == "$(printf 'b\r\na\r\n')" ] || fail "paused job output"

# Debug windows ask y/n; answering n silences the rest of them.
on_terminal "n\n" "'$tool' -e 'DEBU SORT(1,1,CHA,A)' -o debug.txt small.txt; echo status=\$?"
grep -q 'status=0' screen || fail "the debug job failed: $(cat -v screen)"
asked=$(grep -o '\[y/n\]' screen | wc -l)
[ "$asked" -eq 1 ] || fail "the debug windows asked $asked times after No: $(cat -v screen)"
on_terminal "y\ny\ny\ny\ny\ny\n" "'$tool' -e 'DEBU SORT(1,1,CHA,A)' -o debug2.txt small.txt; echo status=\$?"
asked=$(grep -o '\[y/n\]' screen | wc -l)
[ "$asked" -ge 2 ] || fail "Yes did not keep the debug windows on: $(cat -v screen)"
grep -q 'Debug Data: ' screen || fail "no debug caption: $(cat -v screen)"

[ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "terminal ok"
