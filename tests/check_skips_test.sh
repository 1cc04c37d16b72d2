#!/usr/bin/env bash
# scripts/check-skips.sh on the logs of made-up ctest runs: only the skips
# tests/forced-skips.txt names pass, each listed by name; any other skip,
# and a test CTest did not run without saying why, fails.
#   tests/check_skips_test.sh SOURCE_DIR
set -uo pipefail
check=$1/scripts/check-skips.sh
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/Testing/Temporary"
fail() { echo "FAIL: $*" >&2; exit 1; }

# CASE EXPECTED-STATUS EXPECTED-OUTPUT: the log is on standard input,
# ctest's own summary in $summary.
expect() {
    cat >"$scratch/Testing/Temporary/LastTest.log"
    printf '%s' "${summary:-}" >"$scratch/ctest.out"
    local out status
    out=$(bash "$check" "$scratch" "$scratch/ctest.out" 2>&1)
    status=$?
    [ "$status" -eq "$2" ] || fail "$1: status $status, not $2: $out"
    [ "$out" = "$3" ] || fail "$1: said
$out
instead of
$3"
}

expect "no skip" 0 "" <<'LOG'
1/2 Testing: ui.platform
PASS   : PlatformTest::userFolders(config, unset)
2/2 Testing: Fee.Rounds
[  PASSED  ] 1 test.
LOG

expect "forced ones are listed" 0 "forced: ui.settings-faults: SettingsFaultsTest::fullDisk(): needs root to mount a file system image
forced: install.system: the whole test: installing the package into the system needs root" <<'LOG'
1/2 Testing: ui.settings-faults
SKIP   : SettingsFaultsTest::fullDisk() needs root to mount a file system image
   Loc: [settings_faults_test.cpp(149)]
2/2 Testing: install.system
SKIP: installing the package into the system needs root
LOG

expect "a tool the test set installs" 1 "NOT ALLOWED: ui.command-line: CliTest::wayland(only WAYLAND_DISPLAY): weston is not installed: no Wayland check" <<'LOG'
1/1 Testing: ui.command-line
SKIP   : CliTest::wayland(only WAYLAND_DISPLAY) weston is not installed: no Wayland check
LOG

expect "a script's skip" 1 "NOT ALLOWED: ui.windows.wm: the whole test: openbox is not installed" <<'LOG'
1/1 Testing: ui.windows.wm
SKIP: openbox is not installed
LOG

expect "a benchmark's skip" 1 "NOT ALLOWED: bench.idle: the whole test: openbox not found (Debian package openbox)" <<'LOG'
1/1 Testing: bench.idle
SKIPPED: openbox not found (Debian package openbox)
LOG

expect "the right words in another test" 1 "NOT ALLOWED: ui.x11.scale1: X11Test::placement(): no window manager on this display: ui.windows.wm runs this under one" <<'LOG'
1/1 Testing: ui.x11.scale1
SKIP   : X11Test::placement() no window manager on this display: ui.windows.wm runs this under one
LOG

summary=$'The following tests did not run:\n\t 70 - ui.mystery (Skipped)\n\nErrors while running CTest\n'
expect "not run, no reason" 1 "NOT ALLOWED: ui.mystery: the whole test: not run" <<'LOG'
1/1 Testing: ui.mystery
LOG
echo "every case as expected"
