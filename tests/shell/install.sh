#!/usr/bin/env bash
# Installs the build into a temporary prefix, checks the installed files, and builds two
# tiny consumers against it, one found through find_package(Brel32) and one through
# pkg-config, then runs them and the installed tool.
# Usage: install.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

cmake --install "$build" --prefix "$prefix/usr" >"$prefix/install.log"
p=$prefix/usr
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
major=${version%%.*}
libdir=lib
[ -e "$p/$libdir/libbrel32.so" ] || libdir=$(cd "$p" && dirname "$(find . -name libbrel32.so | head -1)" | sed 's|^\./||')

for f in bin/brel32 include/brel32.h "$libdir/pkgconfig/brel32.pc" "$libdir/cmake/Brel32/Brel32Config.cmake" \
         "$libdir/cmake/Brel32/Brel32ConfigVersion.cmake" "$libdir/cmake/Brel32/Brel32Targets.cmake" \
         share/man/man1/brel32.1; do
    [ -e "$p/$f" ] || fail "not installed: $f"
done
[ "$(ls "$p/include")" == brel32.h ] || fail "the installed include/ holds more than brel32.h"
[ -f "$p/$libdir/libbrel32.so.$version" ] || fail "no versioned library libbrel32.so.$version"
[ "$(readlink "$p/$libdir/libbrel32.so.$major")" == "libbrel32.so.$version" ] || fail "libbrel32.so.$major is not a link to the versioned library"
[ "$(readlink "$p/$libdir/libbrel32.so")" == "libbrel32.so.$major" ] || fail "libbrel32.so is not a link to libbrel32.so.$major"
soname=$(objdump -p "$p/$libdir/libbrel32.so.$version" | awk '$1 == "SONAME" {print $2}')
[ "$soname" == "libbrel32.so.$major" ] || fail "SONAME is $soname"
grep -q '^\.TH BREL32 "1"' "$p/share/man/man1/brel32.1" || fail "the man page has no .TH line"
grep -q -- 'explain' "$p/share/man/man1/brel32.1" || fail "the man page lacks the options"
for section in 'STATEMENTS AND FILE TYPES' 'EXAMPLES' 'SEE ALSO'; do
    grep -Eq "^\.SH \"?$section\"?\$" "$p/share/man/man1/brel32.1" || fail "the man page has no section $section"
done
# The man page gives each example of --help alone in a paragraph of its own, which
# help2man would otherwise run together into one.
page=$p/share/man/man1/brel32.1
"$p/bin/brel32" --help | sed -n '/^Examples:$/,$p' | sed '1d; s/^ *//' | grep . >"$prefix/help-examples.txt" ||
    fail "brel32 --help shows no examples"
sed -n '/^\.SH EXAMPLES$/,/^\.SH /p' "$page" >"$prefix/man-examples.roff"
[ "$(grep -c '^\.IP$' "$prefix/man-examples.roff")" -ge "$(wc -l <"$prefix/help-examples.txt")" ] ||
    fail "the man page has fewer example paragraphs than --help has examples"
while IFS= read -r example; do
    want=$(sed 's/-/\\-/g' <<<"$example") awk '{l[NR] = $0}
        END {for (i = 2; i <= NR; i++) if (l[i] == ENVIRON["want"] && l[i - 1] == ".IP" && l[i + 1] ~ /^\./) exit 0; exit 1}' \
        "$prefix/man-examples.roff" || fail "the man page's EXAMPLES lack a paragraph of their own for: $example"
    if command -v man >/dev/null; then
        MANWIDTH=200 man -l "$page" 2>/dev/null | col -b | sed -n '/^EXAMPLES$/,/^SEE ALSO$/p' | sed 's/^[[:space:]]*//' |
            grep -qxF -- "$example" || fail "man shows the example not on a line of its own: $example"
    fi
done <"$prefix/help-examples.txt"
grep -q '^\.BR sort (1)' "$p/share/man/man1/brel32.1" || fail "the man page does not point to sort(1)"
# The bash completion offers the options, and directories after -T.
comp=$p/share/bash-completion/completions/brel32
if [ -f "$comp" ]; then
    words=$(bash -c 'source "$1"; COMP_WORDS=(brel32 --cr); COMP_CWORD=1; _brel32; echo "${COMPREPLY[*]}"' _ "$comp")
    [ "$words" == "--crlf" ] || fail "completion of --cr: [$words]"
    words=$(cd "$prefix" && bash -c 'source "$1"; COMP_WORDS=(brel32 -T us); COMP_CWORD=2; _brel32; echo "${COMPREPLY[*]}"' _ "$comp")
    [ "$words" == "usr" ] || fail "completion after -T: [$words]"
else
    fail "not installed: share/bash-completion/completions/brel32"
fi

# The installed tool runs from the prefix alone.
"$p/bin/brel32" --version | grep -qx "brel32 $version" || fail "installed brel32 --version"

# Built like the library, so a sanitizer build gives its consumers the same runtime.
flags=""
grep -q '^BREL32_SANITIZE:BOOL=ON' "$build/CMakeCache.txt" && flags="-fsanitize=address,undefined"

mkdir -p "$prefix/data"
printf 'pear\r\napple\r\nfig\r\n' >"$prefix/data/in.txt"
cat >"$prefix/consumer.c" <<'EOF'
/* A host that sorts a file and checks a statement, built against the installed package. */
#include <stdio.h>
#include <string.h>
#include "brel32.h"

int main(int argc, char **argv) {
    int32_t count = 0, result = 0;
    if (argc != 3) return 2;
    if (brel32_check_statements("FILE(XYZ)", 9) != 10033) { puts("check failed"); return 1; }
    uint32_t code = S_1MAINS(argv[1], argv[2], "SORT(1,5,CHA,A)", &count, &result);
    printf("result %u, %d records\n", code, count);
    return code == 0 && count == 3 ? 0 : 1;
}
EOF

# 1. find_package(Brel32) giving Brel32::brel32.
mkdir -p "$prefix/cm"
cat >"$prefix/cm/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.22)
project(consumer C)
find_package(Brel32 $major.0 REQUIRED)
add_executable(consumer ../consumer.c)
target_link_libraries(consumer PRIVATE Brel32::brel32)
EOF
if cmake -S "$prefix/cm" -B "$prefix/cm/build" -DCMAKE_PREFIX_PATH="$p" -DCMAKE_C_FLAGS="$flags" \
         -DCMAKE_EXE_LINKER_FLAGS="$flags" >"$prefix/cm.log" 2>&1 &&
   cmake --build "$prefix/cm/build" >>"$prefix/cm.log" 2>&1; then
    "$prefix/cm/build/consumer" "$prefix/data/in.txt" "$prefix/data/out1.txt" || fail "find_package consumer run"
    [ "$(cat "$prefix/data/out1.txt")" == "$(printf 'apple\r\nfig\r\npear\r\n')" ] || fail "find_package consumer output"
else
    cat "$prefix/cm.log" >&2
    fail "find_package consumer build"
fi
# A newer major version than installed is not accepted.
mkdir -p "$prefix/cm2"
sed "s/find_package(Brel32 $major.0 REQUIRED)/find_package(Brel32 $((major + 1)).0 REQUIRED)/" \
    "$prefix/cm/CMakeLists.txt" >"$prefix/cm2/CMakeLists.txt"
if cmake -S "$prefix/cm2" -B "$prefix/cm2/build" -DCMAKE_PREFIX_PATH="$p" >/dev/null 2>&1; then
    fail "find_package accepted version $((major + 1)).0"
fi

# 2. pkg-config.
export PKG_CONFIG_PATH="$p/$libdir/pkgconfig"
[ "$(pkg-config --modversion brel32)" == "$version" ] || fail "pkg-config --modversion"
# shellcheck disable=SC2046
if cc $flags -o "$prefix/pc-consumer" "$prefix/consumer.c" $(pkg-config --cflags --libs brel32) 2>"$prefix/pc.log"; then
    LD_LIBRARY_PATH="$(pkg-config --variable=libdir brel32)" \
        "$prefix/pc-consumer" "$prefix/data/in.txt" "$prefix/data/out2.txt" || fail "pkg-config consumer run"
    [ "$(cat "$prefix/data/out2.txt")" == "$(printf 'apple\r\nfig\r\npear\r\n')" ] || fail "pkg-config consumer output"
else
    cat "$prefix/pc.log" >&2
    fail "pkg-config consumer build"
fi

# 3. The README's own lines, with a fresh home for ~ and R naming the top of the
# repository as its tour sets it: its Install section's shell blocks in turn, each in a
# directory of its own outside the repository that holds the tour's host.c, the second
# also the CMakeLists.txt of the section. A sanitizer build needs flags those lines lack.
if [ -z "$flags" ]; then
    readme=$src/README.md
    source "$(dirname "$0")/lib/repo.sh"
    repo_standin "$prefix/repo"
    home=$prefix/home
    mkdir -p "$home/pc" "$home/host"
    awk '/^## Install/ {on = 1; next} /^## / {on = 0} on' "$readme" >"$prefix/install.md"
    awk '/^```sh$/ {n++; on = 1; next} /^```/ {on = 0} on {print > (dir "/block" n ".sh")}' dir="$prefix" "$prefix/install.md"
    awk '/^```cmake$/ {on = 1; next} /^```/ {on = 0} on' "$prefix/install.md" >"$home/host/CMakeLists.txt"
    awk '/^```c$/ {on = 1; next} /^```/ {on = 0} on' "$readme" >"$home/pc/host.c"
    cp "$home/pc/host.c" "$home/host/host.c"
    if [ -s "$prefix/block1.sh" ] && [ -s "$prefix/block2.sh" ] && [ -s "$home/host/CMakeLists.txt" ]; then
        (cd "$home/pc" && HOME=$home R=$prefix/repo PATH=/usr/bin:/bin bash -e "$prefix/block1.sh") >"$prefix/readme1.log" 2>&1 ||
            { cat "$prefix/readme1.log" >&2; fail "the README's install lines"; }
        grep -q "^result 0, 4 records" "$prefix/readme1.log" || fail "the README's pkg-config host did not run"
        grep -qx "brel32 $version" "$prefix/readme1.log" || fail "the README's installed brel32 --version"
        (cd "$home/host" && HOME=$home R=$prefix/repo PATH=/usr/bin:/bin bash -e "$prefix/block2.sh") >"$prefix/readme2.log" 2>&1 ||
            { cat "$prefix/readme2.log" >&2; fail "the README's CMake host lines"; }
        grep -q "^result 0, 4 records" "$prefix/readme2.log" || fail "the README's CMake host did not run"
    else
        fail "the README's Install section lacks its two shell blocks or its CMakeLists.txt"
    fi
fi

[ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "install ok"
