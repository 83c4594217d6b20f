#!/usr/bin/env bash
# A command line of sort means what it means to sort: a table of command lines, each run
# through the tool and through LC_ALL=C sort on the same small files (LF lines, CR LF
# lines, NUL-ended records, an empty file, one line, no final line end, blanks and tabs),
# with the same exit status, the same standard output and the same output files; for
# -c, the same words on standard error. Sort's last resort (equal keys ordered by the
# whole lines) is compared with sort's own where the tool makes it, else with sort -s.
# Then random lines and option sets, the same way.
# Usage: cli_sort.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
source "$(dirname "$0")/lib/prologue.sh"
cd "$work"
mkdir want got

# The fixtures, each in both directories. CR LF lines hold no byte below CR after their
# text: their CR belongs to the line end for the tool, to the line for sort, and such
# bytes would order the two differently.
fixtures() {
    printf 'b 2\na 10\nB 2\n\nc\t1\n  a 3\nab\na b\nA 10\na 10\n-1 z\n1.5 y\n01 x\n' >lf.txt
    printf 'b 2\r\na 10\r\nB 2\r\nab\r\na b\r\nA 10\r\na 10\r\n-1 z\r\n' >crlf.txt
    printf 'b 2\0a 10\0B 2\0\0a\nb\0a 10\0' >nul.txt   # (bash warns of NUL bytes in $(...) when a row shows them)
    : >empty.txt
    printf 'only one line\n' >one.txt
    printf 'b 2\na 10\nc 1' >noeol.txt
    printf ' \t \n\t\n  b\n b\n\tb\n b \n\n   \n' >blanks.txt
    printf 'a 1\nb 2\nb 2\nc 10\n' >sorted.txt
    printf 'a 1\nc 10\nb 2\n' >unsorted.txt
    printf 'x 1\ny 1\nx 1\nz 1\n' >equal.txt
    printf 'a 1\nb 2\nc 10\n' >strict.txt
    printf 'b 1\nd 3\na 2\n' >merge1.txt
    printf 'c 1\na 9\ne 0\n' >merge2.txt
    printf 'lf.txt\0one.txt\0noeol.txt\0' >names0
    printf 'unsorted.txt\0' >names1
}
(cd want && fixtures)
(cd got && fixtures)

# Whether the tool's sorts make sort's last resort; if not, they are those of sort -s.
stable="-s"
"$tool" --show-statements -k1,1 | grep -q 'TIEB' && stable=""

rows=0
# compare 'ARGS' FIXTURE: ARGS with F for the file (appended when it holds no F).
compare() {
    local args=$1 file=$2 s_status=0 t_status=0
    [[ $args == *F* ]] && args=${args//F/$file} || args="$args $file"
    rm -f want/OUT want/- got/OUT got/-
    (cd want && eval "LC_ALL=C sort $stable $args" >../want.out 2>../want.err) || s_status=$?
    (cd got && eval "\"\$tool\" $args" >../got.out 2>../got.err) || t_status=$?
    rows=$((rows + 1))
    local what="brel32 $args (sort: $(head -c 200 want.err))"
    [ "$t_status" -eq "$s_status" ] || { fail "$what: exit $t_status, not $s_status: $(head -c 300 got.err)"; return; }
    cmp -s want.out got.out || { fail "$what: standard output differs: [$(head -c 200 got.out | od -c | head -3)]"; return; }
    local f
    for f in OUT -; do
        if [ -e "want/$f" ] || [ -e "got/$f" ]; then
            cmp -s "want/$f" "got/$f" || fail "$what: the file $f differs"
        fi
    done
    # The check's words are sort's, after the name of the program.
    if [[ $args == *-c* || $args == *--check* ]] && [ "$s_status" -eq 1 ]; then
        sed 's/^sort: /brel32: /' want.err | cmp -s - got.err || fail "$what: says [$(cat got.err)], not [$(cat want.err)]"
    fi
    if [ "$s_status" -eq 2 ]; then
        [[ $(cat got.err) == brel32:* ]] || fail "$what: the message does not start with brel32: [$(cat got.err)]"
    elif [ "$s_status" -eq 0 ]; then
        [ ! -s got.err ] || fail "$what: wrote to standard error: $(cat got.err)"
    fi
}

# Whole lines, on every fixture: a bare command line sorts, and so does any sort option
# alone; clusters, long options and their prefixes, options after the file, "--".
for f in lf.txt crlf.txt empty.txt one.txt noeol.txt blanks.txt; do
    for a in '' -r -f -n -nr -rn -fr -s -u -ur -S\ 10 -S\ 1K -S\ 100b -S\ 0 -S\ 1M -S\ 50% -S\ 1t -T\ . \
             --parallel=1 --parallel\ 3 --para=2 --rev --numeric --ignore-case --uniq --stab --buffer=2M \
             --batch-size=2 --sort=numeric --sort=num -y\ 5 -y5 'F -r' 'F -n -r' '-- F' '-o OUT' '-o - F' \
             '-oOUT F' '-r -o OUT F -u' '--output=OUT' '-m F' '-u -m F'; do
        compare "$a" "$f"
    done
done
compare -z nul.txt
compare '-z -r' nul.txt
compare '-zu' nul.txt
compare '' nul.txt
compare -z lf.txt

# Keys, on the LF fixtures: fields of blanks or of -t, several keys, the global options
# a key without letters takes, the obsolete +POS1 -POS2 forms.
for f in lf.txt noeol.txt blanks.txt one.txt empty.txt; do
    for a in -k1,1 -k2,2 -k2,2n -k2,2nr '-k2,2n -k1,1' '-k1,1f -k2,2' '-k1,1r -k2,2n' -k1b,1 '-b -k2,2' '-r -k1,1' \
             '-n -k2,2' '-k2,2 -n' '-t" " -k2,2' '-t" " -k1,1 -k3,3' '-tb -k1,1' '-t a -k2,2' '-u -k1,1' '-u -k2,2 -r' \
             '+1 -2' '+0 -1' '+1n -2' '+0 -1 +1 -2n' '-k2,2 +0 -1' '-nk2,2' '-rk1,1' '-k 2,2 F -r' '-k2,2 -s' \
             -k2 -k1.2 -k1.2,1.3 -k2,3 -k2.2b,3.1b -k3,2 -k1,1.0 '-k2 -k1' '-k2b' '-bk2.2' -k2n -k2,2g -k2,2h -k1,1M \
             -k1,1V -k1,1d -k1,1i -k1,1di -k1,1fd -k1,1Vf -g -h -M -V -d -i -di -fV '-u -k2,2n' '-u -k1,1f' '-fu' \
             '-nu' '-u -k2' '-s -k2,2n' '-r -k2,2g' '+0.1 -1.2' '+1.1b' '-t a -k1.2,2' '-t b -k2b,2'; do
        compare "$a" "$f"
    done
done

# The check: sorted, unsorted and equal-key files, one input only; -u makes equal keys
# disorder, -s leaves equal keys to their input order.
for f in sorted.txt unsorted.txt equal.txt strict.txt lf.txt empty.txt one.txt noeol.txt; do
    for a in -c -C -cu -Cu -cs -c\ -r --check --check=quiet --check=silent --check=diagnose-first --check=q --check=d \
             '-c -k2,2n' '-c -k1,1' '-cu -k2,2' '-cs -k2,2' '-C -k2,2n' '-c -n' '-c -f' '-cm' '-c -S 1K' 'F -c' '-c --' ; do
        compare "$a" "$f"
    done
done
compare '-c --files0-from=names0' ''
compare '-c --files0-from=names1' ''
compare '-c -z' nul.txt
compare '-c' crlf.txt

# -m merges the inputs as they come, sorted or not, with -u, -r and keys.
for a in '-m merge1.txt merge2.txt' '-m merge2.txt merge1.txt' '-m -k2,2n merge1.txt merge2.txt' \
         '-mu -k2,2n merge1.txt merge2.txt' '-m -r merge1.txt merge2.txt' '-m sorted.txt sorted.txt' \
         '-mu sorted.txt equal.txt' '-m noeol.txt one.txt' '-m -o OUT merge1.txt merge2.txt' '-m empty.txt lf.txt' \
         '-m --files0-from=names0' '-m -' '-m - - merge1.txt <merge2.txt'; do
    compare "$a" lf.txt
done

# Several inputs, standard input, --files0-from.
compare 'lf.txt noeol.txt one.txt' empty.txt
compare '- one.txt <lf.txt' noeol.txt
compare '<lf.txt' ''
compare '--files0-from=names0' ''
compare '-r --files0-from=names0' ''

# Wrong command lines: exit 2 from both, and a message that starts with brel32:.
for a in -x --x --no-such -k0 -k1.0 -k2,x -k1.1x '-t ab' '-t ""' '-S 1Z' '-S 1y' '-S x' '-S 1.5M' '-S 1%b' \
         --parallel=0 --parallel=x --batch-size=1 no-such-file 'F no-such-file' '-c F F' '-c -o OUT' '-C -c' '-c -C' \
         -o -k -t -S -T --s --reverse=1 '-nM' '-k1,1nM' '-gn' '-dn' '-- -r' '--files0-from=names0 F' \
         '-o OUT -o OTHER' '-t a -t b' '+1 -2x'; do
    compare "$a" lf.txt
done

# Random lines and option sets, against sort the same way: each set sorts, checks sort's
# output and a copy with two lines swapped, and merges two sorted halves.
# BREL32_CLI_SORT_ROUNDS sets the number of sets (a long run outside the suite).
RANDOM=${BREL32_CLI_SORT_SEED:-2026}
words=(a A b B ab "a b" "" 10 9 -3 0 -0 010 1.5 " x" "	y" zz Zz _ "~" "a-b" 1e2 2k 1M -5G jan Feb MAR dec
       1.2.10 1.2.9 v1.10~rc1 "x.tar.gz" inf -inf 0x1A "+3" "  7" "a,b" 1K)
# (No NaN: sort -g orders NaNs by the bytes of a long double, padding included, which
# differ from run to run.)
for i in $(seq 1 300); do
    printf '%s %s %s\n' "${words[RANDOM % ${#words[@]}]}" "${words[RANDOM % ${#words[@]}]}" "${words[RANDOM % ${#words[@]}]}"
done >random.txt
cp random.txt want/ && cp random.txt got/
globals=('' -r -n -f -b -s -u -nr -fr -bf -rs -g -h -M -V -d -i -fd -ur -us -bu)
keys=('' -k1,1 -k2,2 -k3,3n -k1,1r -k2,2f -k2b,2 -k1,1n -k3,3nr -k2,2fr -k2 -k1.2 -k1.2,1.3 -k2,3 -k2.2b,3.1
      -k1,1g -k2,2h -k3,3M -k1,1V -k2,2d -k1,1i -k2.2,2.2n -k3,2 -k1,1.0 -k2b,3b -k1,1dfr -k3hr -k2Vb)
for i in $(seq 1 "${BREL32_CLI_SORT_ROUNDS:-120}"); do
    a="${globals[RANDOM % ${#globals[@]}]} ${keys[RANDOM % ${#keys[@]}]} ${keys[RANDOM % ${#keys[@]}]}"
    [ $((RANDOM % 4)) -eq 0 ] && a="-t' ' $a"
    # Forms the engine does not express yet are refused by the tool (its table tests them).
    if eval "\"\$tool\" --show-statements $a" >/dev/null 2>&1; then
        compare "$a" random.txt
        (cd want && eval "LC_ALL=C sort $stable $a random.txt" >sorted.random)
        cp want/sorted.random got/
        compare "-c $a" sorted.random
        # Two lines swapped: disorder unless their keys are equal.
        awk -v n=$((RANDOM % 299 + 1)) 'NR == n {held = $0; next} NR == n + 1 {print; print held; next} {print}' \
            want/sorted.random >want/swapped.random
        cp want/swapped.random got/
        compare "-c $a" swapped.random
        (cd want && head -n 150 random.txt | eval "LC_ALL=C sort $stable $a" >half1 &&
            tail -n 150 random.txt | eval "LC_ALL=C sort $stable $a" >half2)
        cp want/half1 want/half2 got/
        compare "-m $a half1 half2" ''
    fi
done

[ "$failures" -eq 0 ] || { echo "$failures failure(s) of $rows rows" >&2; exit 1; }
echo "$rows command lines as sort's"
