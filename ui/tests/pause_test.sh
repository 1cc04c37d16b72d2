#!/usr/bin/env bash
# The real program under openbox, driven by keys: "Mola" and a power cut.
#   pause_test.sh path/to/tarmuno        (under an X server, see CMakeLists)
# With a tariff in force a stay starts and pauses (Ctrl+P); the program is
# killed (-9) and started again: the stay is back, still paused. It plays
# on; killed and started again, it is back running, its pause ended.
set -uo pipefail
program=$1
skip() { echo "SKIP: $*"; exit 77; }
command -v xdotool >/dev/null || skip "xdotool is not installed"
command -v python3 >/dev/null || skip "python3 is not installed"
work=$(mktemp -d /tmp/tarmuno-pause-XXXXXX)
app=
trap '[ -n "$app" ] && kill -9 $app 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
export HOME=$work XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_STATE_HOME=$work/state
export QT_QPA_PLATFORM=xcb
mkdir -p "$XDG_CONFIG_HOME/Tarmuno"
printf '[Genel]\nSaatÜcreti=500000\nTakip=1\n' >"$XDG_CONFIG_HOME/Tarmuno/Tarmuno.conf"
status=0
fail() { echo "   FAILED: $*"; status=1; }

# The window whose whole title is $1, once it is there.
window() {
    for _ in $(seq 100); do
        local id
        id=$(xdotool search --name "^$1\$" 2>/dev/null | head -1)
        [ -n "$id" ] && { echo "$id"; return; }
        sleep 0.1
    done
}
keys() { xdotool key --clearmodifiers "$@"; sleep 0.3; }
# The open stays' pauses as the ledger holds them: "from/until" a line.
pauses() {
    python3 - "$XDG_DATA_HOME/Tarmuno/defter.sqlite" <<'PY'
import sqlite3, sys
db = sqlite3.connect("file:" + sys.argv[1] + "?mode=ro", uri=True)
for start, end in db.execute("SELECT m.baslangic, coalesce(m.bitis, '') FROM molalar m"
                             " JOIN kalislar k ON k.id = m.kalis WHERE k.durum = 'acik'"
                             " ORDER BY m.id"):
    print(start + "/" + end)
PY
}
start() {
    "$program" >>"$work/program.log" 2>&1 &
    app=$!
}
killed() {
    kill -9 "$app"
    wait "$app" 2>/dev/null
    app=
}

printf 'tarmuno-tarife 1\nad "Mola"\nsürüm 1\nsaat-ücreti 600000\n' >"$work/mola.tarife"
"$program" --tarife-yukle "$work/mola.tarife" || { fail "the tariff was not put in force"; exit 1; }

start
first=$(window 'Tarmuno')
[ -n "$first" ] || { fail "no window"; cat "$work/program.log"; exit 1; }
xdotool windowactivate --sync "$first"; sleep 0.5
keys ctrl+n  # the stay starts now
keys ctrl+p
[ -n "$(window 'Tarmuno \(mola\)')" ] || fail "the title does not say mola"
written=$(pauses)
# In the ledger by the time the window says it.
echo "$written" | grep -Eq '^[0-9T:-]{19}/$' || fail "the pause is not in the ledger: '$written'"

killed
start
[ -n "$(window 'Tarmuno \(mola\)')" ] || fail "after the kill the stay is not paused"
[ "$(pauses)" = "$written" ] || fail "the start changed the pause: '$(pauses)'"
again=$(window 'Tarmuno \(mola\)')
# The start says which stays came back, in a box over the window: closed first.
for _ in $(seq 50); do
    box=$(xdotool search --onlyvisible --name '^Tarmuno$' 2>/dev/null | head -1)
    [ -n "$box" ] && break
    sleep 0.1
done
[ -n "$box" ] || fail "the start did not say the stay came back"
xdotool windowactivate --sync "$box"; sleep 0.3
keys Return
xdotool windowactivate --sync "$again"; sleep 0.5
keys ctrl+p
[ -n "$(window 'Tarmuno')" ] || fail "the stay does not play on"
played=$(pauses)
echo "$played" | grep -Eq '^[0-9T:-]{19}/[0-9T:-]{19}$' || fail "the pause has no end: '$played'"

killed
start
[ -n "$(window 'Tarmuno')" ] || fail "after the second kill the stay is not running"
# Waited for as long as a title is (10 s), past the restore at the first paint.
[ -z "$(window 'Tarmuno \(mola\)' | head -c1)" ] || fail "a running stay came back paused"
[ "$(pauses)" = "$played" ] || fail "the start changed the pauses: '$(pauses)'"
[ $status = 0 ] || cat "$work/program.log"
exit $status
