#!/usr/bin/env bash
# The documented examples work. Those of docs/control-language.md are statements the
# library accepts: each line of its ctl blocks, and the Example column of its tables of
# options, field types and file types, passes brel32 --check. Each host program of
# docs/c-interface.md compiles without warnings and runs successfully, the sessions the
# pages show give the output shown, and the install lines and examples of docs/python.md
# work, all from directories outside the repository.
# Usage: doc_examples.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
source "$(dirname "$0")/lib/prologue.sh"
source "$(dirname "$0")/lib/repo.sh"
doc=$src/docs/control-language.md
cd "$work"

# The collating tables the ALTS examples name.
{ printf '\254'; head -c 264 /dev/zero | tr '\0' '\1'; } >t.alt
cp t.alt collate.tab

awk '/^```ctl$/ {on = 1; next} /^```$/ {on = 0} on && NF' "$doc" >examples.txt
# Tables: the cell of the Example column, when it holds one backticked statement text.
awk -F'|' '
    /^## / {section = $0}
    /^### Options/ {section = "options"}
    /^\| / && section ~ /options|Field types|File types/ {
        col = section == "options" ? 3 : NF - 1
        cell = $col
        if (cell ~ /^ *`[A-Z]/ && cell !~ /Example/) {
            n = split(cell, parts, "`")
            for (i = 2; i <= n; i += 2) print parts[i]
        }
    }
' "$doc" >>examples.txt
[ "$(wc -l <examples.txt)" -ge 60 ] || fail "only $(wc -l <examples.txt) examples found"

while IFS= read -r text; do
    "$tool" --check -q -c "$text" 2>err.txt || fail "[$text]: $(cat err.txt)"
done <examples.txt

# The host programs, each built by the page's line against the build tree and run by
# its line, in a directory outside the repository, with R naming the top of the
# repository; the build line also has the warnings as errors, and a sanitizer build's
# flags.
repo_standin "$work/repo"
export R=$work/repo
awk '/^```sh$/ {n++} n == 1 && /^```sh$/ {on = 1; next} /^```/ {on = 0} on' "$src/docs/c-interface.md" >lines.sh
build_line=$(grep -m1 -- '-I"$R/include"' lines.sh | sed 's/ *#.*//') || true
run_line=$(grep -m1 '^\./host' lines.sh) || true
[ -n "$build_line" ] && [ -n "$run_line" ] || fail "docs/c-interface.md has no lines that build and run a host"
flags=""
grep -q '^BREL32_SANITIZE:BOOL=ON' "$build/CMakeCache.txt" && flags="-fsanitize=address,undefined"
awk -v dir="$work" '
    /^```c$/ {on = 1; n++; file = sprintf("%s/host%d.c", dir, n); next}
    /^```$/ {on = 0}
    on {print > file}
' "$src/docs/c-interface.md"
mkdir run
hosts=0
for c in host*.c; do
    grep -q 'int main' "$c" || continue
    hosts=$((hosts + 1))
    mv "$c" run/host.c
    if ! (cd run && bash -c "${build_line/#cc /cc $flags -Wall -Wextra -Werror }") 2>cc.txt; then
        fail "$c of docs/c-interface.md does not compile: $(cat cc.txt)"
        continue
    fi
    (cd run && bash -c "$run_line") >run.txt 2>&1 || fail "$c of docs/c-interface.md failed: $(cat run.txt)"
    rm -f run/host run/host.c
done
[ "$hosts" -ge 7 ] || fail "only $hosts host programs found in docs/c-interface.md"

# The sessions the pages show ("$ command" and its output, in blocks that begin with
# one), run with the tool on the PATH as an install puts it, in a scratch directory;
# standard error joins standard output, as on a screen.
mkdir -p "$work/bin" "$work/sessions"
ln -s "$tool" "$work/bin/brel32"
sessions=0
for page in "$src"/docs/*.md; do
    awk -v dir="$work/sessions" -v page="${page##*/}" '
        /^```/ && !on {on = 1; first = 1; next}
        /^```/ && on {on = 0; next}
        on && first {first = 0; if ($0 !~ /^\$ /) {on = 0; next}; n++; file = sprintf("%s/%s.%d", dir, page, n)}
        on {print > file}
    ' "$page"
done
for block in "$work"/sessions/*; do
    [ -f "$block" ] || continue
    sessions=$((sessions + 1))
    actual=$(cd "$work/sessions" && while IFS= read -r line; do
        case $line in
            '$ '*) printf '%s\n' "$line"; PATH=$work/bin:$PATH bash -c "${line#\$ }" 2>&1 || true ;;
        esac
    done <"$block")
    [ "$actual" == "$(cat "$block")" ] || fail "the session of ${block##*/} shows other output: $actual"
done
[ "$sessions" -ge 3 ] || fail "only $sessions sessions found in docs/"

# docs/python.md: its install lines in a fresh home, from a directory outside the
# repository, then its examples with the interpreter they made, in a directory that
# holds the copy of the sample data its line makes. Python cannot load a library built
# with the sanitizers.
if [ -z "$flags" ]; then
    mkdir -p "$work/home" "$work/py"
    awk '/^```sh$/ {n++; on = 1; next} /^```/ {on = 0} on {print > (dir "/python" n ".sh")}' dir="$work" "$src/docs/python.md"
    awk '/^```python$/ {on = 1; next} /^```/ {on = 0} on' "$src/docs/python.md" >"$work/examples.py"
    install_lines=$(grep -l -- '-m venv' "$work"/python*.sh | head -1) || true
    copy_lines=$(grep -l -- 'examples/data' "$work"/python*.sh | head -1) || true
    if [ -z "$install_lines" ] || [ -z "$copy_lines" ]; then
        fail "docs/python.md has no install lines or no line that copies the sample data"
    elif ! (cd "$work/py" && HOME=$work/home bash -e "$install_lines") >py-install.txt 2>&1; then
        fail "docs/python.md's install lines: $(tail -20 py-install.txt)"
    else
        version=$("$tool" --version | awk '{print $2}')
        [ "$(tail -1 py-install.txt)" == "$version" ] || fail "docs/python.md's install lines printed: $(tail -3 py-install.txt)"
        (cd "$work/py" && bash -e "$copy_lines" &&
            BREL32_LIBRARY=$work/home/.local/lib/libbrel32.so "$work/home/brel32-env/bin/python" "$work/examples.py") \
            >py-examples.txt 2>&1 || fail "docs/python.md's examples: $(tail -20 py-examples.txt)"
        grep -q 'records written' py-examples.txt || fail "docs/python.md's first example printed no count"
    fi
fi

[ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "$(wc -l <examples.txt) statement examples, $hosts host programs, $sessions sessions and the Python lines ok"
