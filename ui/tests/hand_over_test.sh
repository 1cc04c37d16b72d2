#!/usr/bin/env bash
# A second start under a window manager, as on a desktop: with the running
# program's windows behind another program's active one, it ends with 0,
# adds no window, leaves the windows' record alone, and the window manager
# makes a window of the running program the active one. Where no socket can
# be made (a runtime folder too deep for a socket's name), the ledger's lock
# decides: a third start says so, in its box and on stderr, and ends with 1.
#   hand_over_test.sh path/to/tarmuno      (on a display a window manager runs)
set -uo pipefail
program=$1
skip() { echo "SKIP: $*"; exit 77; }
command -v xdotool >/dev/null || skip "xdotool is not installed"
command -v xmessage >/dev/null || skip "xmessage is not installed (x11-utils)"
fail() { echo "FAIL: $*"; exit 1; }

work=$(mktemp -d /tmp/tarmuno-hand-over-XXXXXX)
third=
trap 'kill $first $other $third 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
export HOME=$work XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state \
    XDG_DATA_HOME=$work/data XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=xcb
mkdir -p "$XDG_STATE_HOME/Tarmuno" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
printf '1\n2\n' >"$XDG_STATE_HOME/Tarmuno/pencereler"

# Waits up to 10 s for a command to succeed.
until_true() {
    for _ in $(seq 100); do "$@" && return 0; sleep 0.1; done
    return 1
}
ours() { xdotool search --onlyvisible --name '^(Tarmuno|Masa [0-9])' 2>/dev/null | sort; }
two_shown() { [ "$(ours | wc -l)" -eq 2 ]; }
active_is() { [[ "$(xdotool getactivewindow getwindowname 2>/dev/null)" == $1 ]]; }

"$program" >"$work/first.log" 2>&1 &
first=$!
until_true two_shown || fail "the first start did not show its two windows: $(cat "$work/first.log")"
windows=$(ours)
xmessage -geometry 800x600+0+0 "another program" 2>/dev/null &
other=$!
until_true active_is xmessage || fail "the other program's window did not become active"

timeout 20 "$program" >"$work/second.log" 2>&1
status=$?
[ $status -eq 0 ] || fail "the second start ended with $status: $(cat "$work/second.log")"
[ -s "$work/second.log" ] && fail "the second start said: $(cat "$work/second.log")"
until_true active_is 'Masa *' || fail "no window of the running program became active"
sleep 0.3  # a window the second start made would be shown by now
[ "$(ours)" = "$windows" ] || fail "the windows changed: $(ours | tr '\n' ' ') instead of $(tr '\n' ' ' <<<"$windows")"
kill -0 $first 2>/dev/null || fail "the running program ended"
[ "$(cat "$XDG_STATE_HOME/Tarmuno/pencereler")" = $'1\n2' ] || fail "the windows' record changed"
echo "handed over"

deep=$work/runtime/$(printf 'd%.0s' $(seq 110))
mkdir -p "$deep" && chmod 700 "$deep"
XDG_RUNTIME_DIR=$deep timeout 20 "$program" >"$work/third.log" 2>&1 &
third=$!
# The third program's own shown window, under timeout.
box() { xdotool search --all --onlyvisible --pid "$(pgrep -P $third | head -1)" --name '^Tarmuno' 2>/dev/null | head -1; }
has_box() { [ -n "$(box)" ]; }
until_true has_box || fail "the third start showed no box: $(cat "$work/third.log")"
[ "$(ours | grep -vxF -f <(printf '%s\n' $windows) | wc -l)" -eq 1 ] ||
    fail "the third start opened windows of its own"
xdotool windowactivate --sync "$(box)" key Return 2>/dev/null
wait $third
status=$?
third=
[ $status -eq 1 ] || fail "the third start ended with $status: $(cat "$work/third.log")"
grep -q "zaten çalışıyor ve gün defterini o yazıyor" "$work/third.log" ||
    fail "the third start did not say why: $(cat "$work/third.log")"
kill -0 $first 2>/dev/null || fail "the running program ended"
echo "the ledger's lock kept one writer"
