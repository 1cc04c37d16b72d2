#!/usr/bin/env bash
# After a ctest run: every skip in it, by test and reason. The ones a line
# of tests/forced-skips.txt allows, for this preset, this test and this
# machine, are printed once each as "forced: PRESET: TEST: WHAT: REASON";
# any other is printed on standard error and the exit status is 1.
#   scripts/check-skips.sh BUILD_DIR [CTEST_OUTPUT]
# The preset is BUILD_DIR's name. Without CTEST_OUTPUT (as CTest itself runs
# it after the tests), tests CTest did not run are not looked for.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$1
preset=$(basename "$build")
log=$build/Testing/Temporary/LastTest.log
# While CTest runs (its check after the tests) the run's log has this name.
[ "$log.tmp" -nt "$log" ] && log=$log.tmp
output=${2:-}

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
if [ -n "$output" ]; then
    while IFS= read -r test; do
        [ -n "$test" ] || continue
        grep -q "^$test: " <<<"$skips" || skips+=$'\n'"$test: the whole test: not run"
    done < <(sed -n '/^The following tests did not run:/,/^$/p' "$output" |
             sed -n 's/^[[:space:]]*[0-9]* - \([^ ]*\) (.*/\1/p')
fi

# Whether this machine is as CONDITION says.
holds() {
    case $1 in
        always) return 0 ;;
        not-root) [ "$(id -u)" -ne 0 ] ;;
        no-loop) ! losetup -f >/dev/null 2>&1 ;;
        no-orca) ! command -v orca >/dev/null ;;
        installed)
            # Now, or at some moment of the run: another run on the machine
            # may have installed it then and taken it away since.
            local state since
            state=$(dpkg-query -W -f='${db:Status-Status}' tarmuno 2>/dev/null)
            [ -n "$state" ] && [ "$state" != not-installed ] && return 0
            since=$(date -d "$(sed -n '1s/^Start testing: //p' "$log")" '+%F %H:%M' 2>/dev/null) || return 1
            awk -v since="$since" '$1 " " substr($2, 1, 5) >= since && $3 == "status" &&
                $4 == "installed" && $5 ~ /^tarmuno:/ { found = 1 } END { exit !found }' \
                /var/log/dpkg.log 2>/dev/null ;;
        qt-6.5)
            local qt
            qt=$(pkg-config --modversion Qt6Core 2>/dev/null) || return 1
            [ "$(printf '%s\n' 6.5 "$qt" | sort -V | head -n 1)" = 6.5 ] ;;
        *) return 1 ;;
    esac
}

# Whether a line of the list allows the skip "TEST: WHAT: REASON".
allowed() {
    local test=${1%%: *} said=": ${1#*: }" presets pattern condition reason
    while read -r presets pattern condition reason; do
        case $presets in '' | '#'*) continue ;; esac
        [ "$presets" = '*' ] || [[ ",$presets," == *",$preset,"* ]] || continue
        [[ $test =~ ^($pattern)$ ]] || continue
        grep -qE -e "$reason" <<<"$said" || continue
        holds "$condition" && return 0
    done <"$root/tests/forced-skips.txt"
    return 1
}

status=0
while IFS= read -r skip; do
    [ -n "$skip" ] || continue
    if allowed "$skip"; then
        echo "forced: $preset: $skip"
    else
        echo "NOT ALLOWED: $preset: $skip" >&2
        status=1
    fi
done < <(sort -u <<<"$skips")
exit $status
