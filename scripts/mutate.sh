#!/bin/bash
# Mutation check: each single-line change is applied in turn to a copy of the
# tree, which is built (dev preset) and tested without the install checks.
# A change the tests still pass on is reported as SURVIVED.
#
#   scripts/mutate.sh MUTATIONS
#
# Each line of MUTATIONS is PATH:LINE:SED-COMMAND, for example
#   calc/src/fee.cpp:42:s/< 0/<= 0/
# and lines starting with # are skipped. The copy is made under /tmp, or in
# $TARMUNO_MUTATE_DIR.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
list=$(realpath "$1")
copy=${TARMUNO_MUTATE_DIR:-$(mktemp -d /tmp/tarmuno-mutate.XXXXXX)}
mkdir -p "$copy"
tar -C "$root" --exclude=./build --exclude=./.git -cf - . | tar -C "$copy" -xmf -  # fresh time stamps: nothing stale is kept
cd "$copy"
cmake --preset dev >/dev/null
cmake --build --preset dev >/dev/null
ctest --preset dev -E install >/dev/null || { echo "the tests fail unchanged" >&2; exit 1; }

while IFS= read -r entry; do
    case $entry in '' | '#'*) continue ;; esac
    file=${entry%%:*}
    rest=${entry#*:}
    line=${rest%%:*}
    command=${rest#*:}
    cp "$file" "$file.unchanged"
    sed -i "${line}${command}" "$file"
    if cmp -s "$file" "$file.unchanged"; then
        result="NO CHANGE"
    elif ! cmake --build --preset dev >/dev/null 2>&1; then
        result="no build"
    elif ctest --preset dev -E install >/dev/null 2>&1; then
        result="SURVIVED"
    else
        result="killed"
    fi
    cp "$file.unchanged" "$file"  # a fresh time stamp, so the next build takes it
    rm "$file.unchanged"
    printf '%-9s  %s\n' "$result" "$entry"
done <"$list"
cmake --build --preset dev >/dev/null
