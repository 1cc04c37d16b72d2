#!/usr/bin/env bash
# The helper scripts a newcomer runs first, with the commands they call
# replaced by stand-ins that record what they were asked:
#
#   tests/scripts_test.sh SOURCE_DIR run|install-deps
#
#   run           scripts/run.sh prints on standard output exactly what the
#                 program does; installing and building talk on standard error
#   install-deps  one deadline for every wait on apt's and dpkg's locks
#   check-format  a line changed on a branch out of .clang-format's layout
#                 fails the check, one left as it was does not, with this
#                 release's clang-format
set -euo pipefail
source_dir=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
bin=$scratch/bin
mkdir -p "$bin"
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
stand_in() { # NAME BODY
    printf '#!/usr/bin/env bash\n%s\n' "$2" >"$bin/$1"
    chmod +x "$bin/$1"
}

case $2 in
run)
    tree=$scratch/tree
    mkdir -p "$tree/scripts" "$tree/build/release/app"
    cp "$source_dir/scripts/run.sh" "$tree/scripts/"
    # What a real install and build print on standard output.
    printf '#!/usr/bin/env bash\necho "Installing: g++ cmake"\n' >"$tree/scripts/install-deps.sh"
    stand_in cmake 'echo "-- Configuring done"; echo "[1/2] Building CXX object app/main.cpp.o"'
    stand_in tarmuno 'printf "%s\n" "$@"; echo "tarmuno: a notice" >&2'
    mv "$bin/tarmuno" "$tree/build/release/app/tarmuno"
    chmod +x "$tree/scripts/"*.sh
    out=$(PATH=$bin:$PATH "$tree/scripts/run.sh" --ledger "2026-12-25" "two words" 2>"$scratch/err")
    expected=$(printf '%s\n' --ledger 2026-12-25 "two words")
    [ "$out" = "$expected" ] || fail "standard output is not the program's alone:"$'\n'"$out"
    for line in "Installing: g++ cmake" "-- Configuring done" "[1/2] Building" "tarmuno: a notice"; do
        grep -qF -- "$line" "$scratch/err" || fail "'$line' is not on standard error"
    done
    ;;
install-deps)
    # Nothing installed; `apt-get update` takes 3 s, and `install` finds
    # dpkg's lock held and waits for it as long as it is told, as apt does.
    stand_in dpkg-query 'exit 1'
    stand_in sudo 'exec "$@"'
    stand_in apt-get '
echo "$*" >>"'"$scratch"'/apt.log"
case " $* " in
*" update "*) sleep 3 ;;
*" install "*)
    for argument; do
        case $argument in DPkg::Lock::Timeout=*) sleep "${argument#*=}" ;; esac
    done
    echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt)"
    exit 100
    ;;
esac'
    status=0
    PATH=$bin:$PATH TARMUNO_APT_LOCK_TIMEOUT=5 "$source_dir/scripts/install-deps.sh" run \
        >"$scratch/out" 2>"$scratch/err" || status=$?
    [ "$status" -eq 1 ] || fail "exit $status, not 1, when the lock stays held"
    grep -q 'gave up after [0-9]* s' "$scratch/err" || fail "it does not say that it gave up: $(cat "$scratch/err")"
    # Every wait apt was allowed, added to the 3 s of the update, stays
    # within the 5 s given.
    waits=$(grep -oE 'DPkg::Lock::Timeout=[0-9]+' "$scratch/apt.log" | cut -d= -f2)
    [ -n "$waits" ] || fail "apt was never given a lock timeout: $(cat "$scratch/apt.log")"
    update_wait=$(grep ' update' "$scratch/apt.log" | grep -oE 'Timeout=[0-9]+' | cut -d= -f2)
    [ "$update_wait" -le 5 ] || fail "apt-get update may wait $update_wait s of 5"
    install_waits=$(grep ' install' "$scratch/apt.log" | grep -oE 'Timeout=[0-9]+' | cut -d= -f2 | awk '{ s += $1 } END { print s + 0 }')
    [ "$install_waits" -le 2 ] || fail "after 3 s of update, install may wait $install_waits s more of 5"
    ;;
check-format)
    command -v git-clang-format >/dev/null || fail "git-clang-format is missing"
    tree=$scratch/tree
    mkdir -p "$tree/scripts" "$tree/calc"
    cp "$source_dir/scripts/check-format.sh" "$tree/scripts/"
    cp "$source_dir/.clang-format" "$tree/"
    # A line out of layout on main is not the branch's to mend.
    printf 'int   old( ) { return 1; }\nint kept() { return 2; }\n' >"$tree/calc/a.cpp"
    git() { command git -C "$tree" -c user.name=t -c user.email=t@t "$@"; }
    git init -q -b main && git add -A && git commit -qm main && git checkout -qb branch
    printf 'int x = 3;\n' >>"$tree/calc/a.cpp"
    git commit -qam laid-out
    "$tree/scripts/check-format.sh" >"$scratch/out" 2>&1 || fail "a laid-out change fails: $(cat "$scratch/out")"
    printf 'int  y=4;\n' >>"$tree/calc/a.cpp"
    git commit -qam out-of-layout
    status=0
    "$tree/scripts/check-format.sh" >"$scratch/out" 2>&1 || status=$?
    [ "$status" -eq 1 ] || fail "exit $status, not 1, for a line out of layout: $(cat "$scratch/out")"
    grep -qF -- '-int  y=4;' "$scratch/out" || fail "the line is not shown: $(cat "$scratch/out")"
    if grep -qF -- '-int   old( )' "$scratch/out"; then fail "main's own line is held against the branch"; fi
    ;;
*)
    echo "usage: $0 SOURCE_DIR run|install-deps|check-format" >&2
    exit 2
    ;;
esac
echo "passed: $2"
