#!/usr/bin/env bash
# scripts/check-skips.sh on the logs of made-up ctest runs, on a made-up
# machine: only the skips tests/forced-skips.txt allows for their preset,
# their test and the machine pass, each listed once by name; any other
# skip, and a test CTest did not run without saying why, fails.
#   tests/check_skips_test.sh SOURCE_DIR
set -uo pipefail
check=$1/scripts/check-skips.sh
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The machine, as the checks of its conditions see it: $uid, $loop (a free
# loop device or none), $installed (the package's state), $qt.
mkdir -p "$scratch/bin"
printf '#!/bin/sh\necho "$uid"\n' >"$scratch/bin/id"
printf '#!/bin/sh\n[ "$loop" = yes ] && echo /dev/loop0\n[ "$loop" = yes ]\n' >"$scratch/bin/losetup"
printf '#!/bin/sh\n[ -n "$installed" ] && printf %%s "$installed"\n[ -n "$installed" ]\n' >"$scratch/bin/dpkg-query"
printf '#!/bin/sh\necho "$qt"\n' >"$scratch/bin/pkg-config"
chmod +x "$scratch/bin/"*
export PATH=$scratch/bin:$PATH uid=1000 loop=yes installed= qt=6.4.2

# CASE EXPECTED-STATUS EXPECTED-OUTPUT: the log is on standard input,
# ctest's own summary in $summary, the preset ${preset:-ci}.
expect() {
    local build=$scratch/${preset:-ci}
    mkdir -p "$build/Testing/Temporary"
    cat >"$build/Testing/Temporary/LastTest.log"
    printf '%s' "${summary:-}" >"$scratch/ctest.out"
    local out status
    out=$(bash "$check" "$build" "$scratch/ctest.out" 2>&1)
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

expect "forced ones are listed once, with their preset" 0 "forced: ci: install.system: the whole test: installing the package into the system needs root
forced: ci: ui.settings-faults: SettingsFaultsTest::fullDisk(): needs root to mount a file system image" <<'LOG'
1/3 Testing: ui.settings-faults
SKIP   : SettingsFaultsTest::fullDisk() needs root to mount a file system image
   Loc: [settings_faults_test.cpp(149)]
2/3 Testing: install.system
SKIP: installing the package into the system needs root
3/3 Testing: ui.settings-faults
SKIP   : SettingsFaultsTest::fullDisk() needs root to mount a file system image
LOG

uid=0 expect "a reason whose condition this machine does not meet" 1 "NOT ALLOWED: ci: install.system: the whole test: installing the package into the system needs root" <<'LOG'
1/1 Testing: install.system
SKIP: installing the package into the system needs root
LOG

uid=0 loop=no expect "the condition met" 0 "forced: ci: ui.settings-faults: SettingsFaultsTest::coarse(): cannot loop-mount an image here (no device)" <<'LOG'
1/1 Testing: ui.settings-faults
SKIP   : SettingsFaultsTest::coarse() cannot loop-mount an image here (no device)
LOG

expect "a listed reason from another test" 1 "NOT ALLOWED: ci: ui.ledger: SqliteLedgerTest::modes(): needs root to mount a file system image" <<'LOG'
1/1 Testing: ui.ledger
SKIP   : SqliteLedgerTest::modes() needs root to mount a file system image
LOG

preset=asan expect "a preset's own skip" 0 "forced: asan: ui.form01: Form01Test::heap(): this allocator does not report its use" <<'LOG'
1/1 Testing: ui.form01
SKIP   : Form01Test::heap() this allocator does not report its use
LOG

expect "the same in another preset" 1 "NOT ALLOWED: ci: ui.form01: Form01Test::heap(): this allocator does not report its use" <<'LOG'
1/1 Testing: ui.form01
SKIP   : Form01Test::heap() this allocator does not report its use
LOG

qt=6.8.2 expect "a Qt that has no portal plugin" 0 "forced: ci: ui.themes.scale1: ThemeTest::portal(): Qt 6.8.2 has no portal theme plugin of its own and loaded nothing" <<'LOG'
1/1 Testing: ui.themes.scale1
SKIP   : ThemeTest::portal() Qt 6.8.2 has no portal theme plugin of its own and loaded nothing
LOG

expect "that skip where Qt has one" 1 "NOT ALLOWED: ci: ui.themes.scale1: ThemeTest::portal(): Qt 6.8.2 has no portal theme plugin of its own and loaded nothing" <<'LOG'
1/1 Testing: ui.themes.scale1
SKIP   : ThemeTest::portal() Qt 6.8.2 has no portal theme plugin of its own and loaded nothing
LOG

expect "a tool the test set installs" 1 "NOT ALLOWED: ci: ui.command-line: CliTest::wayland(only WAYLAND_DISPLAY): weston is not installed: no Wayland check" <<'LOG'
1/1 Testing: ui.command-line
SKIP   : CliTest::wayland(only WAYLAND_DISPLAY) weston is not installed: no Wayland check
LOG

expect "a script's skip" 1 "NOT ALLOWED: ci: ui.windows.wm: the whole test: openbox is not installed" <<'LOG'
1/1 Testing: ui.windows.wm
SKIP: openbox is not installed
LOG

expect "a benchmark's skip" 1 "NOT ALLOWED: ci: bench.idle: the whole test: openbox not found (Debian package openbox)" <<'LOG'
1/1 Testing: bench.idle
SKIPPED: openbox not found (Debian package openbox)
LOG

expect "the right words in another test" 1 "NOT ALLOWED: ci: ui.x11.scale1: X11Test::placement(): no window manager on this display: ui.windows.wm runs this under one" <<'LOG'
1/1 Testing: ui.x11.scale1
SKIP   : X11Test::placement() no window manager on this display: ui.windows.wm runs this under one
LOG

summary=$'The following tests did not run:\n\t 70 - ui.mystery (Skipped)\n\nErrors while running CTest\n'
expect "not run, no reason" 1 "NOT ALLOWED: ci: ui.mystery: the whole test: not run" <<'LOG'
1/1 Testing: ui.mystery
LOG
echo "every case as expected"
