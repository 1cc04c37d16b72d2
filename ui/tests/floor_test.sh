#!/usr/bin/env bash
# The real program under openbox, driven by keys: a shift, a power cut and
# the next start.
#   floor_test.sh path/to/tarmuno        (under an X server, see CMakeLists)
# Three tables get three rates and a stay each; the program is killed (-9)
# and started again: each stay is back, busy, at its own table with its own
# start and rate, and the stored rate is the last one the user chose.
set -uo pipefail
program=$1
skip() { echo "SKIP: $*"; exit 77; }
command -v xdotool >/dev/null || skip "xdotool is not installed"
work=$(mktemp -d /tmp/tarmuno-floor-XXXXXX)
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
ledger() { "$program" --ledger | tail -n +2 | sort -t';' -k9; }
# The ledger once it holds $1 open stays, or as it stands after 20 s.
ledgerWith() {
    local now deadline=$((SECONDS + 20))
    while now=$(ledger); [ "$(echo "$now" | grep -c ';acik;')" != "$1" ] && [ $SECONDS -lt $deadline ]; do
        sleep 0.1
    done
    echo "$now"
}

"$program" >"$work/program.log" 2>&1 &
app=$!
first=$(window 'Tarmuno')
[ -n "$first" ] || { fail "no window"; cat "$work/program.log"; exit 1; }
xdotool windowactivate --sync "$first"; sleep 0.5
keys ctrl+shift+n
keys ctrl+shift+n
for table in 1 2 3; do
    title="Masa $table"
    [ "$table" = 1 ] || title="$title \\(boş\\)"  # a new window is a free table
    id=$(window "$title")
    [ -n "$id" ] || { fail "no window $table"; exit 1; }
    xdotool windowactivate --sync "$id"; sleep 0.3
    keys Tab  # from the focus holder to the rate
    for _ in $(seq "$table"); do keys Up; done
    keys Tab  # to the start, its text selected
    xdotool type --delay 60 "0$((6 + table)):30"; sleep 0.3
done
before=$(ledgerWith 3)  # written after the pause that follows the last key
echo "== before the power cut"; echo "$before"
[ "$(echo "$before" | grep -c ';acik;')" = 3 ] || fail "three open stays were not written"
kill -9 $app; wait $app 2>/dev/null

"$program" >"$work/program.log" 2>&1 &
app=$!
[ -n "$(window 'Masa 3')" ] || fail "table 3's window is not back busy"
# Table $2's open stay, at its own start and rate, is in the ledger text $1.
stayIn() { echo "$1" | grep -q "^[^;]*;;0$((6 + $2)):30;[^;]*;[^;]*;$((500000 + 50000 * $2));[^;]*;acik;$2\$"; }
# Restored after the first paint, and written: read until all are there.
for _ in $(seq 200); do
    after=$(ledger)
    stayIn "$after" 1 && stayIn "$after" 2 && stayIn "$after" 3 && break
    sleep 0.1
done
echo "== after the next start"; echo "$after"
for table in 1 2 3; do
    stayIn "$after" "$table" ||
        fail "table $table's stay did not come back with 0$((6 + table)):30 at $((500000 + 50000 * table))"
done
for title in 'Masa 1' 'Masa 2' 'Masa 3'; do
    [ -n "$(xdotool search --name "^$title\$" 2>/dev/null)" ] || fail "\"$title\" is not busy"
done
grep -q '^SaatÜcreti=650000$' "$XDG_CONFIG_HOME/Tarmuno/Tarmuno.conf" ||
    fail "the stored rate changed: $(grep SaatÜcreti "$XDG_CONFIG_HOME/Tarmuno/Tarmuno.conf")"
exit $status
