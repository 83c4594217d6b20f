#!/usr/bin/env bash
# A host project builds the library as a part of itself, as the README's "Inside your
# own CMake project" shows: by add_subdirectory of a copy of the repository and by
# FetchContent from a local clone, with the README's own CMakeLists.txt, lines and host
# program, each in a directory outside the repository. Each host sees only include/ of
# the library, gets neither the tool nor the tests nor install rules, and runs a job;
# a third host links the static library. The copy is that of the source tree under
# test, made a git repository so that FetchContent can clone it.
# Usage: embed.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
source "$(dirname "$0")/lib/prologue.sh"
# The hosts build the library from the sources alone; a sanitizer build adds nothing.
if grep -q '^BREL32_SANITIZE:BOOL=ON' "$build/CMakeCache.txt"; then
    echo "embed: not run in a sanitizer build"
    exit 0
fi
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-4} CMAKE_EXPORT_COMPILE_COMMANDS=ON

R=$work/brel32
mkdir "$R"
if git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$src" && git ls-files -z -co --exclude-standard | xargs -0 cp --parents -t "$R" 2>/dev/null) || true
else
    (cd "$src" && tar -c --exclude='./build*' .) | tar -x -C "$R"
fi
[ -f "$R/CMakeLists.txt" ] && [ -f "$R/include/brel32.h" ] || { echo "FAIL: no copy of the sources" >&2; exit 1; }
git -C "$R" init -q -b main
git -C "$R" add -A
git -C "$R" -c user.name=test -c user.email=test@localhost commit -q -m "the sources under test"
export R

section=$work/embed.md
awk '/^## Inside your own CMake project/ {on = 1; next} /^## / {on = 0} on' "$src/README.md" >"$section"
awk '/^```cmake$/ {n++; on = 1; next} /^```/ {on = 0} on {print > (dir "/cmake" n ".txt")}' dir="$work" "$section"
awk '/^```sh$/ {on = 1; next} /^```/ {on = 0} on' "$section" >"$work/lines.sh"
awk '/^```c$/ {on = 1; next} /^```/ {on = 0} on' "$src/README.md" >"$work/host.c"
[ -s "$work/cmake1.txt" ] && [ -s "$work/cmake2.txt" ] && [ -s "$work/lines.sh" ] && [ -s "$work/host.c" ] ||
    { echo "FAIL: the README's section lacks its two CMakeLists.txt, its lines or the tour's host" >&2; exit 1; }
grep -q 'add_subdirectory' "$work/cmake1.txt" || fail "the README's first CMakeLists.txt does not add_subdirectory"
grep -q 'FetchContent_MakeAvailable' "$work/cmake2.txt" || fail "the README's second CMakeLists.txt does not fetch"
# The third host: the first one, linking the static library from a project with CXX.
sed -e 's/^project(host C)$/project(host C CXX)/' -e 's/Brel32::brel32)/Brel32::brel32_static)/' \
    "$work/cmake1.txt" >"$work/cmake3.txt"
grep -q 'brel32_static' "$work/cmake3.txt" || fail "no static host made of the README's CMakeLists.txt"

# Each host include path is a folder named include: the library's, never its src/.
only_include() {   # only_include COMPILE_COMMANDS_JSON
    local cmd paths p
    cmd=$(grep -E '"command": .*host\.c' "$1" | head -1)
    [ -n "$cmd" ] || { echo "no compile command of host.c"; return 1; }
    paths=$(grep -oE -- '(-I|-isystem )[^ "]+' <<<"$cmd" | sed -E 's/^(-I|-isystem )//')
    [ -n "$paths" ] || { echo "no include path"; return 1; }
    for p in $paths; do
        [ "${p##*/}" == include ] && [ -f "$p/brel32.h" ] || { echo "include path $p"; return 1; }
    done
}

for n in 1 2 3; do
    dir=$work/host$n
    mkdir "$dir"
    cp "$work/cmake$n.txt" "$dir/CMakeLists.txt"
    cp "$work/host.c" "$dir/host.c"
    if ! (cd "$dir" && bash -e "$work/lines.sh") >"$dir.log" 2>&1; then
        tail -30 "$dir.log" >&2
        fail "host $n: the README's lines"
        continue
    fi
    grep -q '^result 0, 4 records$' "$dir.log" || fail "host $n did not run its job: $(tail -3 "$dir.log")"
    [ "$(tr -d '\r' <"$dir/totals.txt" | head -1)" == "AT  2636564" ] || fail "host $n: the totals"
    why=$(only_include "$dir/build-host/compile_commands.json") || fail "host $n sees more than include/: $why"
    targets=$(cmake --build "$dir/build-host" --target help)
    for t in brel32_cli test_api test_support sort_file; do
        grep -qw "$t" <<<"$targets" && fail "host $n builds $t"
    done
    cmake --install "$dir/build-host" --prefix "$dir/prefix" >/dev/null
    [ -z "$(find "$dir/prefix" -name '*brel32*' 2>/dev/null)" ] || fail "host $n installs the library"
done

[ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "embed ok: add_subdirectory, FetchContent and the static library"
