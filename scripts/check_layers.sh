#!/usr/bin/env bash
# Keeps the rooms of src/ in their layers (docs/architecture.md): a room is a folder,
# and a file includes headers of its own folder or of a folder below it, another
# room's always through that room's interface (room/room.h; the job room's headers
# are each an interface of their own). Neither the folders nor the files include each
# other in a circle.
# Usage: check_layers.sh SOURCE_DIR
set -euo pipefail
cd "${1:-$(dirname "$0")/..}/src"

# The rooms, highest first: each may include only the rooms after it.
rooms=(api parse sort io select store compare lang job platform)
declare -A layer
for i in "${!rooms[@]}"; do layer[${rooms[$i]}]=$((${#rooms[@]} - i)); done

status=0
edges=$(mktemp)
room_edges=$(mktemp)
trap 'rm -f "$edges" "$room_edges" "$edges.err"' EXIT
for dir in */; do
    [ -n "${layer[${dir%/}]+x}" ] || { echo "src/$dir: a folder that is no room of the layers"; status=1; }
done
for file in */*.h */*.cpp; do
    from=${file%%/*}
    [ -n "${layer[$from]+x}" ] || continue
    while read -r target; do
        [ -f "$target" ] || continue   # a header outside src/ (include/brel32.h)
        echo "$file $target" >>"$edges"
        to=${target%%/*}
        [ "$from" = "$to" ] && continue
        echo "$from $to" >>"$room_edges"
        [ -n "${layer[$to]+x}" ] || { echo "$file: includes $target, in no room"; status=1; continue; }
        if [ "${layer[$to]}" -ge "${layer[$from]}" ]; then
            echo "$file ($from) includes $target ($to): an include must point to a lower room"
            status=1
        fi
        if [ "$to" != job ] && [ "$target" != "$to/$to.h" ]; then
            echo "$file includes $target: another room is seen through its interface, $to/$to.h"
            status=1
        fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done
if ! tsort "$edges" >/dev/null 2>"$edges.err"; then
    echo "the includes between files form a circle:"; cat "$edges.err"; status=1
fi
if ! sort -u "$room_edges" | tsort >/dev/null 2>"$edges.err"; then
    echo "the includes between folders form a circle:"; cat "$edges.err"; status=1
fi
exit $status
