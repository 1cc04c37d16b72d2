#!/usr/bin/env bash
# After a ctest run: every skip in it, by test and reason. The ones
# tests/forced-skips.txt names are printed as "forced: TEST: WHAT: REASON";
# any other is printed on standard error and the exit status is 1.
#   scripts/check-skips.sh BUILD_DIR CTEST_OUTPUT
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
log=$1/Testing/Temporary/LastTest.log
output=$2
allowed=$(grep -v '^#' "$root/tests/forced-skips.txt" | grep -v '^$')

# QtTest's "SKIP   : Class::function(row) reason", a script's "SKIP: reason"
# (exit 77), a benchmark's "SKIPPED: reason", GoogleTest's "[  SKIPPED ] Name".
skips=$(awk '
    /^[0-9]+\/[0-9]+ Testing: / { test = $3 }
    /^SKIP   : / {
        line = substr($0, 10); end = index(line, ") ")
        if (end == 0) { print test ": " line; next }
        print test ": " substr(line, 1, end) ": " substr(line, end + 2); next
    }
    /^SKIP: / { sub(/^SKIP: /, ""); print test ": the whole test: " $0; next }
    /^SKIPPED: / { sub(/^SKIPPED: /, ""); print test ": the whole test: " $0; next }
    /^\[  SKIPPED \] [^ ]+/ && !/tests?,/ { print test ": " $4 ": skipped"; next }
' "$log")
# A test CTest did not run without saying why is a skip too.
while IFS= read -r test; do
    [ -n "$test" ] || continue
    grep -q "^$test: " <<<"$skips" || skips+=$'\n'"$test: the whole test: not run"
done < <(sed -n '/^The following tests did not run:/,/^$/p' "$output" |
         sed -n 's/^[[:space:]]*[0-9]* - \([^ ]*\) (.*/\1/p')

status=0
while IFS= read -r skip; do
    [ -n "$skip" ] || continue
    if grep -qE -f <(printf '%s\n' "$allowed") <<<"$skip"; then
        echo "forced: $skip"
    else
        echo "NOT ALLOWED: $skip" >&2
        status=1
    fi
done <<<"$skips"
exit $status
