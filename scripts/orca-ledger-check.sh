#!/usr/bin/env bash
# Gün Defteri with the Orca screen reader, silently, as scripts/orca-check.sh
# walks the calculator: a day with closed, running and voided stays, its
# table walked with the arrow keys. Nothing of it may be read as greyed out,
# the part headings the keys pass over least of all; prints what Orca said at
# each step and checks it.
#
#   [SHOTS=folder] scripts/orca-ledger-check.sh [path/to/tarmuno] [path/to/ledger_probe]
#       (defaults: build/ci/app/tarmuno, build/ci/ui/tests/ledger_probe)
#
# Needs: xvfb orca openbox at-spi2-core dbus xdotool faketime python3.
set -uo pipefail
cd "$(dirname "$0")/.."

program=$(realpath "${1:-build/ci/app/tarmuno}")
probe=$(realpath "${2:-build/ci/ui/tests/ledger_probe}")
[ -x "$program" ] || { echo "no program at $program" >&2; exit 2; }
[ -x "$probe" ] || { echo "no ledger_probe at $probe" >&2; exit 2; }
for tool in Xvfb orca openbox dbus-daemon xdotool faketime python3; do
    command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 2; }
done
launcher=/usr/libexec/at-spi-bus-launcher
[ -x "$launcher" ] || { echo "at-spi-bus-launcher is missing" >&2; exit 2; }

work=$(mktemp -d /tmp/tarmuno-orca-XXXXXX)
pids=()
cleanup() {
    local pid
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
    # speech-dispatcher, started for Orca, outlives it.
    local speechd=${XDG_RUNTIME_DIR:-/nonexistent}/speech-dispatcher/pid/speech-dispatcher.pid
    [ -s "$speechd" ] && kill "$(cat "$speechd")" 2>/dev/null
    [ -n "${dbus_pid:-}" ] && kill "$dbus_pid" 2>/dev/null
    [ -n "${keep:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

# A display of our own.
exec 5>"$work/displayfd"
Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/displayfd" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/displayfd")"
exec 5>&-

# One session bus for the program, the AT-SPI bus and Orca.
read -r bus dbus_pid < <(dbus-daemon --session --fork --print-address=1 --print-pid=1 | paste -s -d' ')
export DBUS_SESSION_BUS_ADDRESS=$bus
"$launcher" --launch-immediately >"$work/atspi.log" 2>&1 &
pids+=($!)
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
sleep 1

# A day of the ledger: three closed stays, one of them voided, and one running.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/config XDG_DATA_HOME=$work/home/data
export XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$XDG_CONFIG_HOME/Tarmuno" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
printf '[Genel]\nSaatÜcreti=500000\nTakip=0\n' >"$XDG_CONFIG_HOME/Tarmuno/Tarmuno.conf"
"$probe" closes M 3 >/dev/null || { echo "the ledger could not be made" >&2; exit 2; }
python3 - "$XDG_DATA_HOME/Tarmuno/defter.sqlite" <<'SQL' || { echo "the ledger could not be filled" >&2; exit 2; }
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.executescript("""
UPDATE kalislar SET baslangic = '09:' || printf('%02d', id * 10), acilis = '2026-12-24T09:' || printf('%02d', id * 10) || ':00',
    kapanis = '2026-12-24T10:' || printf('%02d', id * 10) || ':00', cikis = '10:' || printf('%02d', id * 10), pencere = id;
UPDATE kalislar SET durum = 'iptal' WHERE id = 2;
INSERT INTO olaylar(zaman, tur, kalis, masa, pencere, tutar, neden) VALUES('2026-12-24T10:40:00', 'iptal', 2, 2, 2, 500000, 'yanlış masa');
INSERT INTO kalislar(gun, acilis, kapanis, baslangic, cikis, dakika, saat_ucreti, ucret, calisma, pencere, durum)
    VALUES('2026-12-24', '2026-12-24T10:15:00', NULL, '10:15', '11:00', 45, 500000, 400000,
           '0 sa 45 dk × 500000 = 375000 → 400000', 4, 'acik');
""")
db.commit()
SQL

# Orca speaks through speech-dispatcher, which waits for its audio output to
# finish each line: without a sound server it never does, and Orca falls
# silent after its first line. ALSA's null device plays everything at once.
printf 'pcm.!default { type null }\n' >"$HOME/.asoundrc"
mkdir -p "$XDG_CONFIG_HOME/speech-dispatcher"
sed -E 's/^#? *AudioOutputMethod .*/AudioOutputMethod "alsa"/' /etc/speech-dispatcher/speechd.conf \
    >"$XDG_CONFIG_HOME/speech-dispatcher/speechd.conf"

unset LANGUAGE
export LANG=C.UTF-8
# The clock at 11:00 on the day of the stays; timers keep the real one.
FAKETIME_DONT_FAKE_MONOTONIC=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb \
    faketime '2026-12-24 11:00:00' "$program" >"$work/program.log" 2>&1 &
app=$!
pids+=($app)

steps=()
stamps=()
steps+=("start (focus holder)")
stamps+=("$(date +%H:%M:%S.%N | cut -c1-15)")
mkdir -p "$work/orca-prefs"
orca --replace -u "$work/orca-prefs" --debug-file="$work/orca.log" >"$work/orca.out" 2>&1 &
orca_pid=$!
pids+=($orca_pid)

window=
for _ in $(seq 100); do
    window=$(xdotool search --pid "$app" --onlyvisible --name Tarmuno 2>/dev/null | head -n1)
    [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || { echo "the window did not appear" >&2; cat "$work/program.log" >&2; exit 1; }
# Orca needs a while to notice a new program.
sleep 8
xdotool windowactivate --sync "$window"
sleep 4

step() {  # name, seconds to listen, then xdotool arguments
    local name=$1 listen=$2
    shift 2
    steps+=("$name")
    stamps+=("$(date +%H:%M:%S.%N | cut -c1-15)")
    [ $# -gt 0 ] && xdotool "$@"
    sleep "$listen"
    # SHOTS=folder keeps a screenshot of each step.
    [ -n "${SHOTS:-}" ] && import -window root "$SHOTS/step-$((${#steps[@]} - 1)).png"
    return 0
}
# The running stay comes back in a window of its own, with a notice.
step "Return: the notice of the stay that came back" 3 key Return
step "Ctrl+L: Gün Defteri" 5 key ctrl+l
# The day chooser takes a Tab for each of its day, month and year.
step "Tab past the day chooser, to the total" 3 key Tab sleep 0.4 key Tab sleep 0.4 key Tab
step "Tab to the per-table line" 2.5 key Tab
step "Tab to the table" 3 key Tab
step "Down" 2.5 key Down
step "Down, over the heading to the running stay" 3 key Down
step "Down, over the heading to the voided stay" 3 key Down
step "Up, back over the heading" 3 key Up
step "Up, back over the heading" 3 key Up
steps+=("end")
stamps+=("$(date +%H:%M:%S.%N | cut -c1-15)")
# More speech, so the last lines reach the file before Orca stops.
xdotool key Tab; sleep 1; xdotool key Tab; sleep 1; xdotool key shift+Tab; sleep 3
kill "$orca_pid" 2>/dev/null
for _ in $(seq 50); do kill -0 "$orca_pid" 2>/dev/null || break; sleep 0.1; done
kill -9 "$orca_pid" 2>/dev/null
wait "$orca_pid" 2>/dev/null

# SPEECH OUTPUT lines: "HH:MM:SS.ffffff - SPEECH OUTPUT: 'text'..."
grep -a "SPEECH OUTPUT:" "$work/orca.log" |
    sed -E "s/^([0-9:.]+) - SPEECH OUTPUT: '(.*)' ?\\{'established.*$/\1\t\2/" >"$work/speech.tsv"

said() {  # the speech between step i and step i+1, one line each
    local from=${stamps[$1]} to=${stamps[$(($1 + 1))]}
    awk -F'\t' -v from="$from" -v to="$to" '$1 >= from && $1 < to { print $2 }' "$work/speech.tsv"
}
failures=0
expect() {  # step index, extended regular expression, what it means
    if said "$1" | grep -Eq -- "$2"; then
        printf '   ok: %s\n' "$3"
    else
        printf '   FAILED: %s\n' "$3"
        failures=$((failures + 1))
    fi
}
reject() {
    if said "$1" | grep -Eq -- "$2"; then
        printf '   FAILED: %s\n' "$3"
        failures=$((failures + 1))
    else
        printf '   ok: %s\n' "$3"
    fi
}

for ((i = 0; i < ${#steps[@]} - 1; i++)); do
    printf '== %s (%s)\n' "${steps[i]}" "${stamps[i]}"
    said "$i" | sed 's/^/   | /'
done
# Whatever it reads of the table, nothing of it is greyed out.
for ((i = 5; i < ${#steps[@]} - 1; i++)); do
    reject "$i" "grayed|dimmed|unavailable" "step $i: nothing is read as greyed out"
done
# The keys pass over the headings, and so does Orca: each row says its part.
expect 6 "^kapandı\\.$" "a closed stay is read with its state"
expect 7 "^sürüyor\\.$" "past the heading, the running stay is read with its state"
expect 8 "^iptal\\.$" "past the heading, the voided stay is read with its state"
expect 8 "^yanlış masa\\.$" "and with the reason it was voided"
if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed; Orca's log is kept in $work"
    keep=1
    exit 1
fi
echo "all checks passed"
