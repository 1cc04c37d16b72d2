#!/usr/bin/env bash
# Both manual pages render cleanly, and the settings example of each, copied
# from the rendered page into a settings file, gives what it promises when
# the program's own start-up reads it: a UTF-8 terminal may copy either
# spelling of the key, an ASCII one at least the escaped one.
#
#   tests/manual_test.sh PACKAGING_DIR SETTINGS_PROBE
set -euo pipefail
packaging_dir=$1
probe=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# What the start-up makes of a settings file holding these lines.
start_with() {
    local home=$scratch/home
    rm -rf "$home"
    mkdir -p "$home/Tarmuno"
    printf '%s\n' "$1" >"$home/Tarmuno/Tarmuno.conf"
    XDG_CONFIG_HOME=$home HOME=$scratch QT_QPA_PLATFORM=offscreen "$probe" start
}
promised='position=15 tracking=0 ' # a rate of 750000 (15 steps of 50000), not tracking

for page in tarmuno.1 tarmuno.tr.1; do
    head -n 1 "$packaging_dir/$page" | grep -q 'coding: UTF-8' || fail "$page has no coding line"
    for locale in C.UTF-8 C; do
        # Kept apart, so that man's own warnings are not taken for the page.
        text=$(env -u LC_ALL -u LANGUAGE LANG=$locale MANWIDTH=80 man -l "$packaging_dir/$page" 2>"$scratch/warnings")
        [ ! -s "$scratch/warnings" ] || fail "$page under LANG=$locale: $(cat "$scratch/warnings")"
        # Each example, one file each: the lines from [Genel] to the blank
        # line after it, as a reader would select them.
        rm -f "$scratch"/example.*
        awk -v out="$scratch/example." '
            /^ *\[Genel\]$/ { copy = 1; n++ }
            copy && /^ *$/ { copy = 0 }
            copy { sub(/^ +/, ""); print > (out n) }' <<<"$text"
        good=0
        seen=0
        for file in "$scratch"/example.*; do
            [ -f "$file" ] || continue
            seen=$((seen + 1))
            example=$(cat "$file")
            got=$(start_with "$example")
            if [[ $got == "$promised"* ]]; then
                good=$((good + 1))
            elif [ "$locale" = C.UTF-8 ]; then
                fail "$page under LANG=$locale: the example"$'\n'"$example"$'\n'"starts with: $got"
            fi
        done
        [ "$good" -ge 1 ] || fail "$page under LANG=$locale: none of its $seen examples gives a rate of 750000 when copied"
    done
done

[ "$failures" -eq 0 ] || exit 1
echo "manual pages passed"
