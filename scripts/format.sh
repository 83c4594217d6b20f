#!/usr/bin/env bash
# Lays out the C and C++ sources by .clang-format with clang-format 19 (Debian:
# apt-get install clang-format-19), the version it was tuned with; without it, a later
# one, which may differ in a few lines. CLANG_FORMAT names another binary.
# Usage: scripts/format.sh           rewrites the files in place
#        scripts/format.sh --check   lists the files that would change; fails if any
set -euo pipefail
cd "$(dirname "$0")/.."

fmt=${CLANG_FORMAT:-}
if [ -z "$fmt" ]; then
    for c in clang-format-19 clang-format clang-format-20 clang-format-21 clang-format-22; do
        command -v "$c" >/dev/null 2>&1 || continue
        major=$("$c" --version | sed -n 's/.*version \([0-9]*\).*/\1/p')
        if [ "${major:-0}" -ge 19 ]; then fmt=$c; break; fi
    done
fi
[ -n "$fmt" ] || { echo "format.sh: clang-format 19 or later is needed (apt-get install clang-format-19)" >&2; exit 2; }

mapfile -d '' files < <(find src cli tests fuzz bench examples include -type f \
    \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
if [ "${1:-}" = --check ]; then
    status=0
    for f in "${files[@]}"; do
        "$fmt" --style=file "$f" | cmp -s - "$f" || { echo "$f"; status=1; }
    done
    exit $status
fi
# A second pass settles the few lines that the first leaves between two layouts (a
# comment between case labels).
"$fmt" -i --style=file "${files[@]}"
"$fmt" -i --style=file "${files[@]}"
