#!/usr/bin/env bash
# The output of the tool, as each kind of output file is written and as each job ends:
# a new file, a replaced file, a setuid file of another owner, a file with a hard link,
# a file in a directory that takes no new file, another's file in a sticky directory,
# a symlink and a FIFO, each after success, after a failure in the final merge (a
# file size limit, or for the FIFO a reader that goes away) and after SIGTERM in the
# final merge. Each row checks owner, mode bits, link count and content of what is
# there afterwards, what the tool printed and that nothing else is left.
# Usage: cli_outputs.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
source "$(dirname "$0")/lib/prologue.sh"
cd "$work"
umask 022
chmod 755 "$work"   # another user's jobs read the inputs too

# Lines with scrambled keys: a small file (3.5 MB) and one ten times as large, whose
# final merge lasts long enough to be stopped in.
lines() {
    awk -v n="$1" 'BEGIN { x = 7; for (i = 0; i < n; i++) { x = (x * 1103515245 + 12345) % 2147483648;
        printf "%010d|%s\r\n", x, substr("abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnop", 1, 40 + x % 40) } }'
}
mkdir in tmp
chmod 1777 tmp
lines 50000 >in/small.txt
lines 500000 >in/big.txt
LC_ALL=C sort -s -t '|' -k1,1 in/small.txt >in/small.sorted
LC_ALL=C sort -s -t '|' -k1,1 in/big.txt >in/big.sorted
ctl="CORE(300) SORT(1,10,CHA,A)"
old=$'the old output\r\n'
limit_kb=1024   # the file size limit of the failing rows: runs fit in it, the output does not

# root: the test runs as root and can run jobs as another user too (the rows of two
# users need both); as root without that, those rows and the unwritable directory (root
# writes into any directory) are skipped.
root=0
other=nobody   # the other user of the rows that need two
as_other() { setpriv --reuid="$other" --regid="$(id -gn "$other" 2>/dev/null || echo nogroup)" --clear-groups "$@"; }
skip_unwritable=0
if [ "$(id -u)" -eq 0 ]; then
    if as_other true 2>/dev/null; then
        root=1
    else
        echo "skipped: setpriv cannot run a job as $other, so the rows of another user and the unwritable directory"
        skip_unwritable=1
    fi
fi

# The rows: name, the user that runs the job (me or other), and how the output is made
# in the row's directory $d: setup_NAME makes it, the checks below read `out`.
setup_new() { :; }
setup_replaced() { printf '%s' "$old" >"$d/out"; chmod 640 "$d/out"; }
setup_setuid() {   # root replaces a setuid file of another user
    printf '%s' "$old" >"$d/out"
    chown "$other:" "$d/out"
    chmod 4755 "$d/out"
}
setup_setuid_root() {   # another user replaces a setuid file of root's in a directory it may write
    printf '%s' "$old" >"$d/out"
    chmod 4755 "$d/out"
    chmod 777 "$d"
}
setup_hardlink() { printf '%s' "$old" >"$d/out"; ln "$d/out" "$d/other_name"; }
setup_unwritable_dir() {
    printf '%s' "$old" >"$d/out"
    if [ "$root" -eq 1 ]; then chown "$other:" "$d/out"; else chmod 555 "$d"; fi
}
setup_sticky() {   # another user's writable file in a sticky directory
    printf '%s' "$old" >"$d/out"
    chmod 666 "$d/out"
    chmod 1777 "$d"
}
setup_symlink() { printf '%s' "$old" >"$d/target"; chmod 600 "$d/target"; ln -s target "$d/out"; }
setup_fifo() { mkfifo "$d/out"; }

# What a row expects of each end: the way -v names, whether the old file is written in
# place, and the state of `out` (owner:group mode links) after success, where it
# differs from the old file's.
declare -A runner way in_place after
runner=([new]=me [replaced]=me [setuid]=me [setuid_root]=other [hardlink]=me [unwritable_dir]=me
        [sticky]=other [symlink]=me [fifo]=me)
way=([new]="written into a new file" [replaced]="written into a new file that replaced the old one"
     [setuid]="written into a new file that replaced the old one"
     [setuid_root]="written into a new file that replaced the old one"
     [hardlink]="written in place, once the sort was complete (it has more than one hard link)"
     [unwritable_dir]="written in place, once the sort was complete (its directory cannot take a new file)"
     [sticky]="written in place, once the sort was complete (in its sticky directory only its owner may replace it)"
     [symlink]="written into a new file that replaced the old one" [fifo]="written as a stream")
in_place=([hardlink]=1 [unwritable_dir]=1 [sticky]=1)
me_owner="$(id -un):$(id -gn)"
other_owner="$other:$(id -gn "$other" 2>/dev/null || echo nogroup)"
after=([new]="$me_owner 644 1" [replaced]="$me_owner 640 1" [setuid]="$other_owner 4755 1"
       [setuid_root]="$other_owner 705 1" [hardlink]="$me_owner 644 2" [symlink]="$me_owner 600 1")
if [ "$root" -eq 1 ]; then
    runner[unwritable_dir]=other
    after[unwritable_dir]="$other_owner 644 1"
else
    after[unwritable_dir]="$me_owner 644 1"
fi
after[sticky]="$me_owner 666 1"   # the file stays root's (the runner's of the test)
rows=(new replaced setuid setuid_root hardlink unwritable_dir sticky symlink fifo)

state() { stat -L -c '%U:%G %a %h' "$1"; }

# Runs the tool as the row's user; extra shell words before it (a size limit) come in
# $pre. Standard error goes to $d.err, which is outside $d.
start_job() {   # start_job ROW INPUT
    local cmd=("$tool" -v -T "$work/tmp" -e "$ctl" -o "$d/out" "$work/in/$2")
    [ "${runner[$1]}" == other ] && cmd=(setpriv --reuid="$other" --regid="${other_owner#*:}" --clear-groups "${cmd[@]}")
    if [ -n "${pre:-}" ]; then
        (eval "$pre"; exec "${cmd[@]}") 2>"$d.err" &
    else
        "${cmd[@]}" 2>"$d.err" &
    fi
    pid=$!
}

# Waits until the job has its output open and has written into it (a FIFO: opened), then
# stops it there; false when the job ended first.
stop_in_final_merge() {
    for _ in $(seq 1 4000); do
        kill -0 "$pid" 2>/dev/null || return 1
        for f in /proc/"$pid"/fd/*; do
            local t
            t=$(readlink "$f" 2>/dev/null) || continue
            case "$t" in
            "$d"/*)
                if [ -p "$d/out" ] || [ "$(stat -L -c %s "$f" 2>/dev/null || echo 0)" -gt 0 ]; then
                    kill -STOP "$pid" && return 0
                fi ;;
            esac
        done
        sleep 0.005
    done
    return 1
}

# The names in the row's directory, the expected ones given.
names_are() {   # names_are WHAT NAME...
    local want got
    want=$(printf '%s\n' "${@:2}" | sort)
    got=$(ls -A "$d" | sort)
    [ "$got" == "$want" ] || fail "$1: the directory holds [$(echo $got)], not [$(echo $want)]"
    [ -z "$(ls -A "$work/tmp")" ] || { fail "$1: work files left: $(ls -A "$work/tmp")"; rm -rf "$work/tmp"/*; }
}

# The old file as it was: content, owner, mode, links.
old_intact() {   # old_intact WHAT FILE STATE
    cmp -s "$2" <(printf '%s' "$old") || fail "$1: the old output was changed ($(stat -c %s "$2") bytes)"
    [ "$(state "$2")" == "$3" ] || fail "$1: the old output is now $(state "$2"), not $3"
}

expected_names() {   # the names a row's directory holds whatever the end
    case "$1" in
    new) [ "${2:-}" == ok ] && echo out ;;
    hardlink) echo out other_name ;;
    symlink) echo out target ;;
    *) echo out ;;
    esac
}

for row in "${rows[@]}"; do
    case "$row" in setuid | setuid_root | sticky)
        if [ "$root" -eq 0 ]; then
            echo "skipped: $row needs root and another user, to make a file of another user"
            continue
        fi ;;
    unwritable_dir)
        [ "$skip_unwritable" -eq 1 ] && continue ;;
    esac
    for end in success failure sigterm; do
        what="$row, $end"
        stood=0
        for _ in 1 2 3; do
            d="$work/case"
            chmod 755 "$d" 2>/dev/null || true
            rm -rf "$d" "$d.err" "$d.got"
            mkdir "$d"
            "setup_$row"
            target="$d/out"
            [ "$row" == symlink ] && target="$d/target"
            before=""
            [ -e "$target" ] && before=$(state "$target")
            reader=""
            if [ "$row" == fifo ]; then
                if [ "$end" == failure ]; then head -c 100 "$d/out" >"$d.got" & else cat "$d/out" >"$d.got" & fi
                reader=$!
            fi
            pre=""
            input=small.txt
            case "$end" in
            failure) [ "$row" != fifo ] && pre="ulimit -f $limit_kb; trap '' XFSZ" ;;
            sigterm) input=big.txt ;;
            esac
            start_job "$row" "$input"
            if [ "$end" == sigterm ]; then
                if ! stop_in_final_merge; then
                    wait "$pid" || true
                    [ -n "$reader" ] && wait "$reader" || true
                    continue   # the job was done before it could be stopped: once more
                fi
                kill -TERM "$pid"
                kill -CONT "$pid"
            fi
            status=0
            wait "$pid" || status=$?
            [ -n "$reader" ] && { wait "$reader" || true; }
            stood=1
            break
        done
        [ "$stood" -eq 1 ] || { fail "$what: the job never stood in its final merge"; continue; }
        err=$(grep -v '^brel32: merge pass [0-9]*: ' "$d.err" || true)   # -v's lines of the passes are not this test's
        printf '%-22s exit %3d  %-22s %s\n' "$what" "$status" "$(state "$target" 2>/dev/null || echo '(none)')" "$(tr '\n' ' ' <"$d.err" | cut -c 1-110)"
        incomplete="brel32: $d/out: the output was being written in place and is incomplete"
        sorted="$work/in/${input%.txt}.sorted"
        case "$end" in
        success)
            [ "$status" -eq 0 ] || fail "$what: exit status $status: $err"
            [ "$err" == "brel32: $d/out: ${way[$row]}
brel32: 50000 records written" ] || fail "$what: the tool printed [$err]"
            if [ "$row" == fifo ]; then
                cmp -s "$d.got" "$sorted" || fail "$what: the reader got other bytes"
                [ -p "$d/out" ] || fail "$what: the FIFO is gone"
            else
                cmp -s "$target" "$sorted" || fail "$what: the output differs from sort's"
                [ "$(state "$target")" == "${after[$row]}" ] || fail "$what: the output is $(state "$target"), not ${after[$row]}"
            fi
            [ "$row" == hardlink ] && { [ "$d/out" -ef "$d/other_name" ] || fail "$what: the hard link was broken"; }
            [ "$row" == symlink ] && { [ -L "$d/out" ] || fail "$what: the link was replaced"; }
            names_are "$what" $(expected_names "$row" ok)
            ;;
        failure | sigterm)
            if [ "$end" == sigterm ]; then
                [ "$status" -eq 143 ] || fail "$what: exit status $status, not 143"
            elif [ "$row" == fifo ]; then
                [ "$status" -eq 141 ] || fail "$what: exit status $status, not 141 (the reader went away)"
            else
                [ "$status" -eq 2 ] || fail "$what: exit status $status, not 2"
            fi
            if [ -n "${in_place[$row]:-}" ]; then
                # The old bytes are gone: the output holds the start of the sorted output,
                # and the tool says it is incomplete.
                size=$(stat -c %s "$target")
                [ "$size" -gt 0 ] && cmp -s -n "$size" "$target" "$sorted" || fail "$what: the output is no start of the sorted output"
                [ "$end" == failure ] && { [ "$size" -eq $((limit_kb * 1024)) ] || fail "$what: $size bytes written, not the limit"; }
                [ "$(state "$target")" == "$before" ] || fail "$what: the output is now $(state "$target"), not $before"
                [[ "$err" == *"$incomplete (result "* ]] || fail "$what: no word of the incomplete output: [$err]"
            else
                [ -n "$before" ] && [ "$row" != fifo ] && old_intact "$what" "$target" "$before"
                [[ "$err" != *"incomplete"* ]] || fail "$what: an incomplete output was reported: [$err]"
            fi
            if [ "$end" == failure ] && [ "$row" != fifo ]; then
                [[ "$err" == "brel32: result 24027: writing the output failed"*": File too large"* ]] ||
                    fail "$what: the tool printed [$err]"
            elif [ -z "${in_place[$row]:-}" ]; then
                [ -z "$err" ] || fail "$what: the tool printed [$err]"
            fi
            [ "$row" == fifo ] && { [ -p "$d/out" ] || fail "$what: the FIFO is gone"; }
            names_are "$what" $(expected_names "$row")
            ;;
        esac
    done
done
chmod 755 "$work/case" 2>/dev/null || true

# A job whose output exists as a file with no process behind its temporary name (a
# job killed between naming its new output and the rename) is cleaned up by the next
# job that writes that output, which says so with -v; a name whose process lives (this
# shell's), another output's and one of another pattern stay.
d="$work/case"
rm -rf "$d" && mkdir "$d"
dead=999999
while kill -0 "$dead" 2>/dev/null; do dead=$((dead - 1)); done
printf 'left over\r\n' >"$d/.out.$dead.0123456789ab"
printf 'left\r\n' >"$d/.out.$dead.ba9876543210"
printf 'live\r\n' >"$d/.out.$$.0123456789ab"
printf 'other\r\n' >"$d/.outx.$dead.0123456789ab"
printf 'other\r\n' >"$d/.out.$dead.0123456789"
"$tool" -v -T "$work/tmp" -e "$ctl" -o "$d/out" "$work/in/small.txt" 2>"$d.err" || fail "reclaim: the job failed: $(cat "$d.err")"
[ "$(grep -v '^brel32: merge pass [0-9]*: ' "$d.err")" == "brel32: removed 2 files (17 bytes) that ended jobs left beside $d/out
brel32: $d/out: written into a new file
brel32: 50000 records written" ] || fail "reclaim: the tool printed [$(cat "$d.err")]"
names_are "reclaim" out ".out.$$.0123456789ab" ".outx.$dead.0123456789ab" ".out.$dead.0123456789"

[ "$failures" -eq 0 ]
