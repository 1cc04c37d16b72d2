#!/bin/bash
# Mutation check: each single-line change is applied in turn to a copy of the
# tree, which is built (dev preset). Only the tests that run the changed code
# are run, fastest first, and the first that fails kills the change; a
# change they all pass is reported as SURVIVED.
#
#   scripts/mutate.sh MUTATIONS
#
# Each line of MUTATIONS is PATH:LINE:SED-COMMAND, for example
#   calc/src/fee.cpp:42:s/< 0/<= 0/
# and lines starting with # are skipped. The copy is made under /tmp, or in
# $TARMUNO_MUTATE_DIR.
#
# The tests that run a change are found from the build itself: the change
# alters the executables and modules its code is linked into (a static
# library's unused parts are left out of a program), and a test runs such a
# file when its command names it or its own executable holds the file's
# path (a probe or the program it starts). To those are added the room's
# own tests and the ones known to reach it where the build cannot show it
# (room_tests below). How long each takes comes from the whole run before
# the first change. The install checks are left out. At the end each file's
# mutants killed of those tried.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
list=$(realpath "$1")
copy=${TARMUNO_MUTATE_DIR:-$(mktemp -d /tmp/tarmuno-mutate.XXXXXX)}
mkdir -p "$copy"
tar -C "$root" --exclude=./build --exclude=./.git -cf - . | tar -C "$copy" -xmf -  # fresh time stamps: nothing stale is kept
cd "$copy"
build=$copy/build/dev
cmake --preset dev >/dev/null
cmake --build --preset dev >/dev/null
ctest --preset dev -E install >/dev/null || { echo "the tests fail unchanged" >&2; exit 1; }

# What was built, and the tests with their commands and times.
built() {
    find "$build" -type f \( -perm -u+x -o -name '*.so' \) ! -path '*/CMakeFiles/*' \
        ! -path '*/Testing/*' -exec sha1sum {} + | sort -k2
}
built >"$copy/built.unchanged"
ctest --preset dev -E install --show-only=json-v1 >"$copy/tests.json"

# A room's own tests and those known to reach its code, by name: a test
# that reaches the code through the program it starts, a script or the
# accessibility bus holds no path the build would show.
room_tests() {
    case $1 in
    calc/*) echo "[A-Z].* ui.differential" ;;  # every calc test, and the window against it
    ui/ledger/*) echo "ui.ledger ui.shift-ledger ui.ledger-window ui.ledger-room ui.command-line ui.business-day" ;;
    ui/table/*) echo "ui.tables ui.accessibility ui.ledger-room ui.floor" ;;
    ui/window_set/*) echo "ui.windows ui.windows.wm ui.hand-over.wm ui.tables ui.floor" ;;
    ui/window/*) echo "ui.form01 ui.accessibility ui.atspi ui.x11\..* ui.themes\..*" ;;
    ui/platform/*) echo "ui.platform ui.startup ui.windows.wm ui.hand-over.wm" ;;
    ui/settings/*) echo "ui.settings-format ui.settings-faults ui.startup" ;;
    app/*) echo "ui.command-line ui.atspi ui.business-day ui.floor" ;;
    esac
}

# The tests that run any of the files named on standard input, and those
# named in the second file as whole-name patterns, fastest first.
cat >"$copy/covering.py" <<'EOF'
import json, os, re, sys
tests = json.load(open(sys.argv[1]))["tests"]
build = sys.argv[2]
named = [re.compile(p) for p in sys.argv[4].split()] if len(sys.argv) > 4 else []
changed = [line.strip() for line in sys.stdin if line.strip()]
# A path as the build names it: absolute in a command, relative to the
# program's folder in a compiled-in module path.
needles = set()
for path in changed:
    needles.add(path.encode())
    needles.add(os.path.relpath(path, build).encode())
held = {}
def holds(path):
    if path not in held:
        try:
            with open(path, "rb") as f:
                data = f.read()
            held[path] = any(n in data for n in needles)
        except OSError:
            held[path] = False
    return held[path]
cost = {}
try:
    for line in open(sys.argv[3]):
        parts = line.split()
        if len(parts) == 3:
            cost[parts[0]] = float(parts[2])
except OSError:
    pass
chosen = []
for test in tests:
    command = test.get("command") or []
    runs = any(arg in changed or (os.path.isfile(arg) and os.access(arg, os.X_OK) and holds(arg))
               for arg in command)
    if runs or any(p.fullmatch(test["name"]) for p in named):
        chosen.append((cost.get(test["name"], 1e9), test["name"]))
for _, name in sorted(chosen):
    print(name)
EOF
covering() {  # FILE: the file changed, whose room's tests are added
    python3 "$copy/covering.py" "$copy/tests.json" "$build" \
        "$build/Testing/Temporary/CTestCostData.txt" "$(room_tests "$1")"
}
declare -A tried killed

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
    else
        mapfile -t tests < <(diff "$copy/built.unchanged" <(built) |
                             sed -n 's/^> [0-9a-f]*  //p' | covering "$file")
        result="SURVIVED"
        [ ${#tests[@]} -gt 0 ] || result="NOT RUN  "  # no test runs the changed code
        for test in "${tests[@]}"; do
            pattern=$(printf '%s' "$test" | sed 's/[][\.*^$+?(){}|]/\\&/g')
            if ! ctest --preset dev -R "^${pattern}\$" >/dev/null 2>&1; then
                result="killed    by $test"
                break
            fi
        done
    fi
    cp "$file.unchanged" "$file"  # a fresh time stamp, so the next build takes it
    rm "$file.unchanged"
    printf '%-9s  %s\n' "$result" "$entry"
    case $result in
    "NO CHANGE" | "no build") ;;
    *)
        tried[$file]=$((${tried[$file]:-0} + 1))
        case $result in killed*) killed[$file]=$((${killed[$file]:-0} + 1)) ;; esac
        ;;
    esac
done <"$list"
echo "killed of those built, by file:"
for file in $(printf '%s\n' "${!tried[@]}" | sort); do
    printf '  %-40s %d of %d\n' "$file" "${killed[$file]:-0}" "${tried[$file]}"
done
cmake --build --preset dev >/dev/null
