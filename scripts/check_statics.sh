#!/usr/bin/env bash
# Keeps all state of a job in the job: the library's object files may hold writable
# static data only for the process-wide host settings (the callbacks, the cancel
# generation, the default record type, the fault table with its lock) and the job
# pointer with the job of the loading thread. Anything else writable beside gv is run
# state in the wrong place. Usage: check_statics.sh OBJECT... (an argument may be a
# ;-separated list)
set -euo pipefail
allowed='^(\(anonymous namespace\)::)?(box_handler|slots|fired|faults::armed|faults::armed_calls|progress_fn|progress_user|input_fn|input_user|cancel_generation|host_default|load_thread_job|own_job|gv_job|__tls_guard)$|^__(odr_)?asan|^__ubsan|^DW\.ref\.'
status=0
IFS=';' read -r -a objects <<<"$(IFS=';'; echo "$*")"
[ ${#objects[@]} -gt 0 ] || { echo "no object files given"; exit 1; }
for obj in "${objects[@]}"; do
    [ -f "$obj" ] || { echo "$obj: no such object file"; status=1; continue; }
    while IFS=$'\t' read -r section name; do
        name=${name#.hidden }
        if ! [[ $name =~ $allowed ]]; then
            echo "$(basename "$obj"): writable static $name ($section) holds state outside the job"
            status=1
        fi
    done < <(objdump -t -C "$obj" | awk -F'\t' '
        # "value flags section<TAB>size name": objects and thread-locals in writable
        # sections; section and file symbols (flag d or f) are not data.
        {
            n = split($1, w, " "); section = w[n]; flags = substr($1, 18, 7)
            if (section !~ /^\.t?(bss|data)/ || section ~ /^\.data\.rel\.ro/ || flags ~ /[df]/) next
            name = $2; sub(/^[0-9a-f]+ /, "", name)
            print section "\t" name
        }')
done
exit $status
