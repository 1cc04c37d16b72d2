#!/usr/bin/env bash
# An evening at the till, 19:00 to 01:30, through the real program: four
# tables, a kill -9 and a start, a void and a Z report, the clock moved by
# libfaketime under the running program (evening_check.py drives it by keys
# and reads it over AT-SPI).
#   evening_test.sh path/to/tarmuno
set -uo pipefail
program=$1
here=$(cd "$(dirname "$0")" && pwd)
launcher=/usr/libexec/at-spi-bus-launcher
skip() { echo "SKIP: $*"; exit 77; }
faketime_library=
for candidate in /usr/lib/*/faketime/libfaketime.so.1; do
    [ -e "$candidate" ] && faketime_library=$candidate
done
[ -n "$faketime_library" ] || skip "libfaketime is not installed"
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || skip "python3-pyatspi is not installed"
[ -x "$launcher" ] || skip "at-spi2-core is not installed"
command -v dbus-run-session >/dev/null || skip "dbus is not installed"
command -v xvfb-run >/dev/null || skip "xvfb is not installed"
command -v xdotool >/dev/null || skip "xdotool is not installed"

if [ "${2:-}" != --inside ]; then
    exec xvfb-run --auto-servernum --server-args="-screen 0 1280x900x24" \
        dbus-run-session -- bash "$here/with_window_manager.sh" bash "$0" "$program" --inside
fi
work=$(mktemp -d /tmp/tarmuno-evening-XXXXXX)
trap 'kill $bus 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
"$launcher" --launch-immediately >"$work/bus.log" 2>&1 &
bus=$!
export HOME=$work XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_STATE_HOME=$work/state
export XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$XDG_CONFIG_HOME/Tarmuno" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
printf '[Genel]\nSaatÜcreti=500000\nTakip=1\nGünBaşlangıcı=06:00\nİşletme=Gece Salonu\n' \
    >"$XDG_CONFIG_HOME/Tarmuno/Tarmuno.conf"
WORK=$work PROGRAM=$program FAKETIME_LIBRARY=$faketime_library /usr/bin/python3 "$here/evening_check.py"
