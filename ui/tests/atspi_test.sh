#!/usr/bin/env bash
# The window over AT-SPI without a screen reader: its own X server, D-Bus
# session and accessibility bus, then ui/tests/atspi_check.py.
#   atspi_test.sh path/to/tarmuno
set -uo pipefail
program=$1
here=$(cd "$(dirname "$0")" && pwd)
launcher=/usr/libexec/at-spi-bus-launcher
skip() { echo "SKIP: $*"; exit 77; }
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || skip "python3-pyatspi is not installed"
[ -x "$launcher" ] || skip "at-spi2-core is not installed"
command -v dbus-run-session >/dev/null || skip "dbus is not installed"
command -v xvfb-run >/dev/null || skip "xvfb is not installed"
command -v xdotool >/dev/null || skip "xdotool is not installed"

if [ "${1:-}" != --inside ]; then
    exec xvfb-run --auto-servernum --server-args="-screen 0 1024x768x24" \
        dbus-run-session -- bash "$0" --inside "$program"
fi
program=$2
work=$(mktemp -d /tmp/tarmuno-atspi-XXXXXX)
trap 'kill $app $bus 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT

"$launcher" --launch-immediately >"$work/bus.log" 2>&1 &
bus=$!
export HOME=$work XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime XDG_STATE_HOME=$work/state
mkdir -p "$XDG_CONFIG_HOME/Tarmuno" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
printf '[Genel]\nSaatÜcreti=550000\nTakip=0\n' >"$XDG_CONFIG_HOME/Tarmuno/Tarmuno.conf"
sleep 0.5
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb "$program" >"$work/program.log" 2>&1 &
app=$!

/usr/bin/python3 "$here/atspi_check.py"
status=$?
kill -0 "$app" 2>/dev/null || { echo "   FAILED: the program ended"; cat "$work/program.log"; status=1; }

echo "== two windows, each heard by its number"
kill "$app"; wait "$app" 2>/dev/null
mkdir -p "$XDG_STATE_HOME/Tarmuno" && printf '1\n2\n' >"$XDG_STATE_HOME/Tarmuno/pencereler"
# No stay left running, so no notice of one coming back stands among the windows.
rm -rf "$HOME/.local/share/Tarmuno"
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb "$program" >"$work/program.log" 2>&1 &
app=$!
/usr/bin/python3 "$here/atspi_check.py" windows || status=1
kill -0 "$app" 2>/dev/null || { echo "   FAILED: the program ended"; cat "$work/program.log"; status=1; }
exit $status
