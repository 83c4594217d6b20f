#!/usr/bin/env bash
# A job of the tool cut short by a signal: SIGINT, SIGTERM and SIGHUP in the middle of a
# sort through work files end the tool with the death by that signal (status 128 + n),
# leave the work directory empty and the old output as it was; a reader that goes away
# (SIGPIPE) ends it silently, with nothing left behind either.
# Usage: cli_signals.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
source "$(dirname "$0")/lib/prologue.sh"
cd "$work"
set -m   # background jobs keep the default action of SIGINT, as at a terminal

# About 40 MB of lines with scrambled keys: a sort of many runs and merge passes.
awk 'BEGIN { x = 7; for (i = 0; i < 500000; i++) { x = (x * 1103515245 + 12345) % 2147483648;
     printf "%010d|%s\r\n", x, substr("abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz", 1, 40 + x % 40) } }' >in.txt
mkdir tmp
ctl="SORT(1,10,CHA,A) CORE(300) WORK(tmp/)"

# Waits until the job has written a sorted run (in its own directory inside tmp), so
# the signal comes in the middle of it.
wait_for_run() {
    for _ in $(seq 1 3000); do
        compgen -G "tmp/brel32.*/sw*.00[1-9A-U]" >/dev/null && return 0
        kill -0 "$1" 2>/dev/null || return 1
        sleep 0.01
    done
    return 1
}

for sig in INT TERM HUP; do
    printf 'the old output\r\n' >out.txt
    "$tool" -q -c "$ctl" -o out.txt in.txt 2>err.txt &
    pid=$!
    wait_for_run "$pid" || fail "$sig: the job wrote no run before it ended"
    kill -s "$sig" "$pid"
    status=0
    wait "$pid" || status=$?
    want=$((128 + $(kill -l "$sig")))
    [ "$status" -eq "$want" ] || fail "$sig: exit status $status, not $want"
    [ -z "$(ls -A tmp)" ] || fail "$sig: left in the work directory: $(ls -A tmp | head -5)"
    [ "$(cat out.txt)" == "$(printf 'the old output\r\n')" ] || fail "$sig: the old output was changed"
    [ "$(ls -A)" == "$(printf '%s\n' err.txt in.txt out.txt tmp)" ] || fail "$sig: files beside the output: $(ls -A)"
    [ ! -s err.txt ] || fail "$sig: the tool printed: $(cat err.txt)"
done

# The reader of a pipe stops after a few bytes: the tool ends silently.
set +e +o pipefail
"$tool" -q -c "$ctl" -o /dev/stdout in.txt 2>err.txt | head -c 100 >/dev/null
status=${PIPESTATUS[0]}
set -e -o pipefail
[ "$status" -eq 141 ] || fail "SIGPIPE: exit status $status, not 141"
[ -z "$(ls -A tmp)" ] || fail "SIGPIPE: left in the work directory: $(ls -A tmp | head -5)"
[ ! -s err.txt ] || fail "SIGPIPE: the tool printed: $(cat err.txt)"

# A reader that stops reading without going away (a FIFO held open, never read): the
# tool, blocked in its write on a full pipe, still ends at the signal with nothing left
# behind, whichever of its threads is running; the library's own threads take no
# signals, so the signal cuts the job's write short.
mkfifo stalled
exec 3<>stalled   # a reader that never reads
"$tool" -q -c "$ctl" -o stalled in.txt 2>err.txt &
pid=$!
for _ in $(seq 1 1000); do   # until the job waits on the full pipe
    case "$(cat "/proc/$pid/wchan" 2>/dev/null)" in *pipe_write*) break ;; esac
    sleep 0.01
done
kill -s INT "$pid"
for _ in $(seq 1 500); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.02
done
if kill -0 "$pid" 2>/dev/null; then
    kill -s KILL "$pid"
    fail "stalled reader: the tool did not end within 10 s of SIGINT"
fi
status=0
wait "$pid" || status=$?
exec 3<&-
[ "$status" -eq 130 ] || fail "stalled reader: exit status $status, not 130"
[ -z "$(ls -A tmp)" ] || { fail "stalled reader: left in the work directory: $(ls -A tmp | head -5)"; rm -f tmp/*; }
rm -f stalled

# A FIFO that nobody opens at its other end: the tool waits in the open of its input (no
# writer) or, with its runs written, in the open of its output (no reader). A signal
# still ends the wait and the tool, with the status of that signal and its work files
# removed; the old output stays as it was.
mkfifo no_writer no_reader
wait_in_open() {   # until the job waits in the open (where the kernel tells; else a while)
    for _ in $(seq 1 500); do
        case "$(cat "/proc/$1/wchan" 2>/dev/null)" in *wait_for_partner* | *fifo_open*) return 0 ;; esac
        kill -0 "$1" 2>/dev/null || return 1
        sleep 0.01
    done
}
for sig in INT TERM HUP; do
    for side in input output; do
        printf 'the old output\r\n' >out.txt
        if [ "$side" == input ]; then
            "$tool" -q -c "$ctl" -o out.txt no_writer 2>err.txt &
        else
            "$tool" -q -c "$ctl" -o no_reader in.txt 2>err.txt &
        fi
        pid=$!
        wait_in_open "$pid" || fail "$sig, $side FIFO: the tool ended before the signal"
        kill -s "$sig" "$pid"
        for _ in $(seq 1 500); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.02
        done
        if kill -0 "$pid" 2>/dev/null; then
            kill -s KILL "$pid"
            fail "$sig, $side FIFO: the tool did not end within 10 s of the signal"
        fi
        status=0
        wait "$pid" || status=$?
        want=$((128 + $(kill -l "$sig")))
        [ "$status" -eq "$want" ] || fail "$sig, $side FIFO: exit status $status, not $want"
        [ -z "$(ls -A tmp)" ] || { fail "$sig, $side FIFO: left in the work directory: $(ls -A tmp | head -5)"; rm -rf tmp/*; }
        [ "$(cat out.txt)" == "$(printf 'the old output\r\n')" ] || fail "$sig, $side FIFO: the old output was changed"
        [ ! -s err.txt ] || fail "$sig, $side FIFO: the tool printed: $(cat err.txt)"
    done
done
rm -f no_writer no_reader

# Uninterrupted, the same job replaces the old output with the sorted lines.
"$tool" -q -c "$ctl" -o out.txt in.txt || fail "the whole job failed"
LC_ALL=C sort -s -t '|' -k1,1 in.txt | cmp -s - out.txt || fail "the sorted output differs from sort's"
[ -z "$(ls -A tmp)" ] || fail "after success: left in the work directory: $(ls -A tmp)"

[ "$failures" -eq 0 ]
