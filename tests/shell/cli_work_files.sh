#!/usr/bin/env bash
# The tool's work files on a shared machine: each job works in a directory of its own
# (mode 0700) inside $TMPDIR, -T or WORK, gone when the job ends; jobs killed in each
# phase leave theirs, and the next job there removes every one of them (-v says so);
# lock names planted by another user stop no job; a full disk is reported as the work
# directory's; with few descriptors the job merges fewer runs at a time.
# Usage: cli_work_files.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
source "$(dirname "$0")/lib/prologue.sh"
cd "$work"

# About 20 MB of lines with scrambled keys: many runs and an intermediate pass.
awk 'BEGIN { x = 7; for (i = 0; i < 250000; i++) { x = (x * 1103515245 + 12345) % 2147483648;
     printf "%010d|%s\n", x, substr("abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz", 1, 40 + x % 40) } }' >in.txt
LC_ALL=C sort -s -t '|' -k1,1 in.txt >want.txt
ctl="SORT(1,10,CHA,A) CORE(300)"
mkdir tmp

# Waits until a file matching the pattern exists (or the job has ended): 1 then.
wait_for() {
    for _ in $(seq 1 3000); do
        compgen -G "$2" >/dev/null && return 0
        kill -0 "$1" 2>/dev/null || return 1
        sleep 0.005
    done
    return 1
}
# Waits until the job of process $1 has written a run in its own directory (the one
# whose lock file holds its process id).
wait_for_own_run() {
    for _ in $(seq 1 3000); do
        for d in tmp/brel32.*; do
            [ "$(cat "$d/lock" 2>/dev/null)" == "$1" ] && compgen -G "$d/sw*.001" >/dev/null && return 0
        done
        kill -0 "$1" 2>/dev/null || return 1
        sleep 0.005
    done
    return 1
}
# Waits until the job has opened the FIFO it writes its output into: the final merge
# has begun (and waits for a reader that does not read).
wait_for_output() {
    for _ in $(seq 1 3000); do
        ls -l /proc/"$1"/fd 2>/dev/null | grep -q " -> $work/stalled\$" && return 0
        kill -0 "$1" 2>/dev/null || return 1
        sleep 0.005
    done
    return 1
}
mkfifo stalled

# The job's own directory: inside the one that $TMPDIR, -T or WORK names, owner-only,
# holding the work files while the job runs, and gone with them after it.
for how in TMPDIR -T WORK; do
    case $how in
        TMPDIR) TMPDIR=$work/tmp "$tool" -q -c "$ctl" -o out.txt in.txt & ;;
        -T) TMPDIR=/nonexistent "$tool" -q -T tmp -c "$ctl" -o out.txt in.txt & ;;
        WORK) "$tool" -q -c "$ctl WORK(\"$work/tmp/\")" -o out.txt in.txt & ;;
    esac
    pid=$!
    if wait_for "$pid" "tmp/brel32.*/sw*.001"; then
        own=$(compgen -G "tmp/brel32.*")
        [ "$(stat -c %a "$own")" == 700 ] || fail "$how: the job's directory has mode $(stat -c %a "$own")"
        [ -z "$(compgen -G "tmp/sw*")" ] || fail "$how: work files beside the job's own directory"
    else
        fail "$how: no work file in a directory of the job's own"
    fi
    wait "$pid" || fail "$how: the job failed"
    cmp -s out.txt want.txt || fail "$how: the output differs from sort's"
    [ -z "$(ls -A tmp)" ] || { fail "$how: left in the work directory: $(ls -A tmp)"; rm -rf tmp/*; }
done

# Jobs killed (SIGKILL: no cleanup of their own) at their first run, in an intermediate
# pass, in the final merge (into a FIFO whose reader does not read), and three at once:
# the next job in the directory removes what each left and says so with -v, then
# leaves the directory empty.
for phase in first_run interm_pass final_merge three; do
    pids=()
    out=out.txt
    if [ $phase == final_merge ]; then
        sleep 60 <stalled &
        reader=$!
        out=stalled
    fi
    for _ in $( [ $phase == three ] && echo 1 2 3 || echo 1); do
        "$tool" -q -T tmp -c "$ctl" -o $out in.txt &
        pids+=($!)
    done
    for pid in "${pids[@]}"; do
        case $phase in
            first_run | three) wait_for_own_run "$pid" ;;
            interm_pass) wait_for "$pid" "tmp/brel32.*/sw*.00X" ;;
            final_merge) wait_for_output "$pid" ;;
        esac || fail "$phase: the job ended before the phase"
    done
    kill -s KILL "${pids[@]}" 2>/dev/null || true
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    [ $phase != final_merge ] || { kill "$reader"; wait "$reader" 2>/dev/null || true; }
    [ -n "$(compgen -G "tmp/brel32.*/sw*")" ] || fail "$phase: the killed job left no work files"
    "$tool" -v -T tmp -c "$ctl" -o out.txt in.txt 2>err.txt || fail "$phase: the next job failed: $(cat err.txt)"
    for pid in "${pids[@]}"; do
        grep -q "^brel32: removed the work directory tmp/brel32\.[A-Za-z0-9]* of process $pid, which has ended: [0-9]* files\?$" err.txt ||
            fail "$phase: -v did not report the directory of process $pid: $(cat err.txt)"
    done
    cmp -s out.txt want.txt || fail "$phase: the next job's output differs from sort's"
    [ -z "$(ls -A tmp)" ] || { fail "$phase: left in the work directory: $(ls -A tmp | head -5)"; rm -rf tmp/*; }
    # What a killed job left beside its output is not the work directory's.
    find . -maxdepth 1 -name '.out.txt*' -delete
done

# 100,100 empty lock names from the clock's value on, planted by another user in a
# directory that everyone may write (as root the test plants them as nobody; otherwise
# as its own user): the job works in a directory of its own and is not stopped, and
# the planted files stay as they were.
shared=$(mktemp -d /tmp/brel32-shared.XXXXXX)
chmod 1777 "$shared"
now=$(($(date +%s) % 1000000))
plant="cd '$shared' && seq $now $((now + 100099)) | awk '{ printf \"sw%06d.lck\\n\", \$1 % 1000000 }' | xargs touch"
if [ "$(id -u)" -eq 0 ]; then
    setpriv --reuid=nobody --regid=nogroup --clear-groups sh -c "$plant"
    owner=nobody
else
    echo "not root: the lock names are planted by the test's own user" >&2
    sh -c "$plant"
    owner=$(id -un)
fi
TMPDIR=$shared "$tool" -q -c "$ctl" -o out.txt in.txt 2>err.txt || fail "planted locks: the job failed: $(cat err.txt)"
cmp -s out.txt want.txt || fail "planted locks: the output differs from sort's"
[ "$(find "$shared" -maxdepth 1 -name 'sw*.lck' -user "$owner" -empty | wc -l)" -eq 100100 ] ||
    fail "planted locks: the planted files were touched"
[ "$(ls -A "$shared" | wc -l)" -eq 100100 ] || fail "planted locks: the job left files in the directory"
rm -rf "$shared"

# A disk that fills up with work files (a small tmpfs, where the test may mount one):
# the job fails with the work files' code naming the directory given, and the disk
# holds nothing of it.
mkdir small
if [ "$(id -u)" -eq 0 ] && mount -t tmpfs -o size=1m tmpfs small 2>/dev/null; then
    trap 'umount "$work/small"; rm -rf "$work"' EXIT
    status=0
    "$tool" -q -T small -c "$ctl" -o out.txt in.txt 2>err.txt || status=$?
    [ "$status" -eq 1 ] || fail "full disk: exit status $status, not 1"
    [ "$(cat err.txt)" == "brel32: result 34328: writing a work file failed or wrote fewer bytes than asked: small/: No space left on device" ] ||
        fail "full disk: the tool said: $(cat err.txt)"
    [ -z "$(ls -A small)" ] || fail "full disk: left on the disk: $(ls -A small)"
    cmp -s out.txt want.txt || fail "full disk: the old output was changed"
else
    echo "skipped the full disk: mounting a small tmpfs needs root" >&2
fi

# Few descriptors: the job merges fewer runs at a time (two a pass at ulimit -n 12 and
# 10), on one thread and on several, and gives sort's output; below what even two runs a
# pass need, it fails cleanly. A fifth of the lines: passes of two runs are slow. The
# sanitizers' runtime needs descriptors of its own (it tests memory through a pipe), so
# a sanitizer build runs the job at 20 only.
head -n 50000 in.txt >part.txt
LC_ALL=C sort -s -t '|' -k1,1 part.txt >want.txt
limits="20 12 10"
grep -q '^BREL32_SANITIZE:BOOL=ON' "$build/CMakeCache.txt" && limits=20
for n in $limits; do
    for p in 1 8; do
        rm -f out.txt
        (ulimit -n "$n" && "$tool" -q --parallel=$p -T tmp -c "$ctl" -o out.txt part.txt) 2>err.txt ||
            fail "ulimit -n $n, --parallel=$p: the job failed: $(cat err.txt)"
        cmp -s out.txt want.txt || fail "ulimit -n $n, --parallel=$p: the output differs from sort's"
        [ -z "$(ls -A tmp)" ] || { fail "ulimit -n $n: left in the work directory: $(ls -A tmp)"; rm -rf tmp/*; }
    done
done
if [ "$limits" != 20 ]; then
    status=0
    (ulimit -n 7 && "$tool" -q -T tmp -c "$ctl" -o out.txt part.txt) 2>err.txt || status=$?
    [ "$status" -eq 1 ] || fail "ulimit -n 7: exit status $status, not 1"
    [[ "$(cat err.txt)" == *"Too many open files"* ]] || fail "ulimit -n 7: the tool said: $(cat err.txt)"
    [ -z "$(ls -A tmp)" ] || fail "ulimit -n 7: left in the work directory: $(ls -A tmp)"
fi

[ "$failures" -eq 0 ]
