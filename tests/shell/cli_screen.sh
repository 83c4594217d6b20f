#!/usr/bin/env bash
# The terminal stays clean: the tool runs on a pseudo-terminal (python3's pty module) and
# its bytes are drawn as a terminal draws them (carriage return, erase to the line's
# end, line feed). The screen then holds no remnant of the progress line: none at all
# when the records go to that same terminal, and none left under the count, a warning,
# a failure or a signal when the output is a file.
# Usage: cli_screen.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
source "$(dirname "$0")/lib/prologue.sh"
cd "$work"

# screen 'COMMAND' NAME: runs COMMAND under bash on a pseudo-terminal of 100 columns;
# NAME.raw gets the bytes the terminal received, NAME.screen the lines it shows.
cat >screen.py <<'EOF'
import fcntl, os, pty, struct, sys, termios

def run(cmd):
    pid, fd = pty.fork()
    if pid == 0:
        os.execvp("bash", ["bash", "-c", cmd])
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 40, 100, 0, 0))
    out = bytearray()
    while True:
        try:
            data = os.read(fd, 65536)
        except OSError:
            break
        if not data:
            break
        out += data
    os.waitpid(pid, 0)
    return bytes(out)

def draw(raw):
    lines, cur, col, i = [], bytearray(), 0, 0
    while i < len(raw):
        if raw.startswith(b"\x1b[K", i):
            del cur[col:]
            i += 3
            continue
        c = raw[i]
        if c == 13:
            col = 0
        elif c == 10:
            lines.append(bytes(cur))
            cur, col = bytearray(), 0
        else:
            if col < len(cur):
                cur[col] = c
            else:
                cur.append(c)
            col += 1
        i += 1
    if cur:
        lines.append(bytes(cur))
    return lines

raw = run(sys.argv[1])
open(sys.argv[2] + ".raw", "wb").write(raw)
open(sys.argv[2] + ".screen", "wb").write(b"".join(l + b"\n" for l in draw(raw)))
EOF
screen() { python3 screen.py "$1" "$2"; }
progress='brel32: [0-9]*%\|brel32: [0-9.]* [KMG]\?i\?B read'

awk 'BEGIN { for (i = 0; i < 60000; i++) printf "%08d key %08d\n", (i * 7919) % 60000, i }' >big.txt
awk '{ printf "%s\r\n", $0 }' big.txt >big_crlf.txt
printf 'no line end' >small.txt
LC_ALL=C sort -k1,1 big.txt >want.txt

# The records to the terminal that shows the progress: no progress line at all.
screen "'$tool' -S 100 -k1,1 big.txt" to_terminal
cmp -s to_terminal.screen want.txt || fail "the records on the terminal are not sort's: $(grep -m3 "$progress" to_terminal.screen)"
if grep -q "$progress" to_terminal.raw; then fail "a progress line was drawn among the records"; fi

# The output in a file: the progress is drawn, and erased before the count.
screen "'$tool' -S 100 -k1,1 -o out.txt big.txt" to_file
grep -q "$progress" to_file.raw || fail "no progress was drawn for a job with a file output"
[ "$(cat to_file.screen)" == "brel32: 60000 records written" ] || fail "the screen holds: $(cat -v to_file.screen)"
cmp -s out.txt want.txt || fail "the sorted file differs from sort's"

# Standard output to a file, standard error the terminal: the progress leaves nothing.
screen "'$tool' -S 100 -k1,1 big.txt >redirected.txt" redirected
grep -q "$progress" redirected.raw || fail "no progress was drawn with standard output redirected"
[ ! -s redirected.screen ] || fail "the screen holds: $(cat -v redirected.screen)"

# A warning in the middle of a job stands on a line of its own.
screen "'$tool' --crlf -e 'CORE(100) SORT(1,8,CHA,A)' -o out2.txt big_crlf.txt small.txt" warning
grep -qx "brel32: small.txt: no CR LF line end in 11 bytes, read as one TXT record; .*" warning.screen ||
    fail "the warning is not on a clean line: $(cat -v warning.screen)"
[ "$(wc -l <warning.screen)" -eq 2 ] && tail -1 warning.screen | grep -qx 'brel32: 60001 records written' ||
    fail "the screen after the warning holds: $(cat -v warning.screen)"

# A failure after progress was drawn: the message on a clean line, nothing else.
screen "'$tool' -S 100 -T /no/such/dir -k1,1 -o out3.txt big.txt" failure
[ "$(wc -l <failure.screen)" -eq 1 ] && grep -q '^brel32: result 21002: ' failure.screen ||
    fail "the screen after a failure holds: $(cat -v failure.screen)"

# A signal in the middle of the job: the tool ends with nothing left on the screen.
screen "{ cat big.txt; sleep 3; cat big.txt; } | '$tool' -S 100 -k1,1 -o out4.txt & sleep 1.5; kill -TERM \$!; wait" signal
grep -q "$progress" signal.raw || fail "no progress was drawn before the signal"
if grep -q "$progress" signal.screen; then fail "a progress line is left after the signal: $(cat -v signal.screen)"; fi

[ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "screen ok"
