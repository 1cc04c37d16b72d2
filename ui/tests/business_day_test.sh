#!/usr/bin/env bash
# The real program at 01:30 on the 26th, under libfaketime, its business day
# beginning at 06:00: a stay billed then is in Gün Defteri on the 25th, as a
# screen reader reads the window over AT-SPI (business_day_check.py).
#   business_day_test.sh path/to/tarmuno [SCREENSHOT_FOLDER]
set -uo pipefail
program=$1
shots=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
launcher=/usr/libexec/at-spi-bus-launcher
skip() { echo "SKIP: $*"; exit 77; }
ls /usr/lib/*/faketime/libfaketime.so.1 >/dev/null 2>&1 || skip "libfaketime is not installed (Debian package faketime)"
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || skip "python3-pyatspi is not installed"
[ -x "$launcher" ] || skip "at-spi2-core is not installed"
command -v dbus-run-session >/dev/null || skip "dbus is not installed"
command -v xvfb-run >/dev/null || skip "xvfb is not installed"
command -v xdotool >/dev/null || skip "xdotool is not installed"

if [ "${3:-}" != --inside ]; then
    exec xvfb-run --auto-servernum --server-args="-screen 0 1024x768x24" \
        dbus-run-session -- bash "$here/with_window_manager.sh" bash "$0" "$program" "$shots" --inside
fi
work=$(mktemp -d /tmp/tarmuno-business-day-XXXXXX)
app=
trap '[ -n "$app" ] && kill $app 2>/dev/null; kill $bus 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT

"$launcher" --launch-immediately >"$work/bus.log" 2>&1 &
bus=$!
export HOME=$work XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_STATE_HOME=$work/state
export XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$XDG_CONFIG_HOME/Tarmuno" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
printf '[Genel]\nSaatÜcreti=500000\nTakip=0\nGünBaşlangıcı=06:00\n' >"$XDG_CONFIG_HOME/Tarmuno/Tarmuno.conf"
sleep 0.5
# The clock runs on from 01:30 on the 26th; timers keep the real one.
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb \
    bash "$here/with_libfaketime.sh" '2026-12-26 01:30:00' "$program" >"$work/program.log" 2>&1 &
app=$!

SHOTS=$shots /usr/bin/python3 "$here/business_day_check.py"
status=$?
kill -0 "$app" 2>/dev/null || { echo "   FAILED: the program ended"; cat "$work/program.log"; status=1; }
exit $status
