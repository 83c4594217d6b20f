#!/usr/bin/env bash
# Keeps the rooms of src/ in their layers (docs/architecture.md): every #include of a
# header in another room must point to a lower layer and name that room's interface
# (room/room.h), and the includes between files must form no circle. The job-state headers of src/api (the record gv, its plans, its
# vocabulary, the result codes) are the lowest layer, below the platform.
# Usage: check_layers.sh SOURCE_DIR
set -euo pipefail
cd "${1:-$(dirname "$0")/..}/src"

# Layer of each room, highest first.
declare -A layer=([api]=8 [sort]=7 [io]=6 [select]=5 [store]=4 [compare]=3 [parse]=2 [platform]=1 [job]=0)

room_of() {   # room_of <path below src/>
    case $1 in
        api/job_state.h | api/plans.h | api/vocab.h | api/result_codes.h) echo job ;;
        *) echo "${1%%/*}" ;;
    esac
}

status=0
edges=$(mktemp)
trap 'rm -f "$edges"' EXIT
for file in */*.h */*.cpp; do
    from=$(room_of "$file")
    [ -n "${layer[$from]+x}" ] || { echo "$file: room $from has no layer"; status=1; continue; }
    while read -r target; do
        [ -f "$target" ] || continue   # a header outside src/ (include/brel32.h)
        echo "$file $target" >>"$edges"
        to=$(room_of "$target")
        [ "$from" = "$to" ] && continue
        [ -n "${layer[$to]+x}" ] || { echo "$file: room $to has no layer"; status=1; continue; }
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
rm -f "$edges.err"
exit $status
