#!/usr/bin/env bash
# Walks the window with the Orca screen reader, silently: Xvfb, one D-Bus
# session with the AT-SPI bus, openbox, the program with accessibility on and
# Orca logging every line it would speak. Prints what Orca said at each step
# and checks it; exits 1 when a check fails.
#
#   scripts/orca-check.sh [path/to/tarmuno]     (default: build/ci/app/tarmuno)
#
# Needs: xvfb orca openbox at-spi2-core dbus xdotool.
set -uo pipefail
cd "$(dirname "$0")/.."

program=$(realpath "${1:-build/ci/app/tarmuno}")
[ -x "$program" ] || { echo "no program at $program" >&2; exit 2; }
for tool in Xvfb orca openbox dbus-daemon xdotool; do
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

# A known start: rate 550000, tracking off so the exit time stays put.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/config XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$XDG_CONFIG_HOME/Tarmuno" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
printf '[Genel]\nSaatÜcreti=550000\nTakip=0\n' >"$XDG_CONFIG_HOME/Tarmuno/Tarmuno.conf"

# Orca speaks through speech-dispatcher, which waits for its audio output to
# finish each line: without a sound server it never does, and Orca falls
# silent after its first line. ALSA's null device plays everything at once.
printf 'pcm.!default { type null }\n' >"$HOME/.asoundrc"
mkdir -p "$XDG_CONFIG_HOME/speech-dispatcher"
sed -E 's/^#? *AudioOutputMethod .*/AudioOutputMethod "alsa"/' /etc/speech-dispatcher/speechd.conf \
    >"$XDG_CONFIG_HOME/speech-dispatcher/speechd.conf"

unset LANGUAGE
export LANG=C.UTF-8
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb "$program" >"$work/program.log" 2>&1 &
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
}
step "F1 from the focus holder" 4 key F1
step "Escape: closed, the focus back" 3 key Escape
step "Tab to Saat Ücreti" 2.5 key Tab
step "Tab to Başlangıç" 2.5 key Tab
step "type 10:00" 2.5 type --delay 120 "10:00"
step "Tab to Çıkış" 2.5 key Tab
step "type 11:30" 2.5 type --delay 120 "11:30"
step "Shift+Tab twice, back to Saat Ücreti" 3 key shift+Tab sleep 0.5 key shift+Tab
step "Up: rate 600000" 2.5 key Up
step "Tab three times, to Ücret" 3.5 key Tab sleep 0.5 key Tab sleep 0.5 key Tab
step "Tab to the check box" 2.5 key Tab
# Switching tracking on moves the exit time at the next tick, within 10 s.
step "Space: tracking on" 12 key space
step "Space: tracking off" 2.5 key space
step "F1 on the check box" 4 key F1
step "Escape: closed, the focus back" 3 key Escape
step "Ctrl+N: a new stay from now" 3 key ctrl+n
step "Ctrl+Shift+N: window 2" 4 key ctrl+shift+n
step "back to window 1" 4 search --name "Tarmuno — 1\$" windowactivate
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
    case $i in
        0) expect 0 "Tarmuno, kalış ücreti hesaplayıcı" "the window's purpose is read at start"
           reject 0 "Text1" "the focus holder's own text is not read" ;;
        1 | 14) expect "$i" "TARMUNO v1\\.0" "F1 says the name and version"
           expect "$i" "Hazırlayan: Tarmuno Projesi" "F1 says the credits" ;;
        2) expect 2 "Program bilgisi kapandı. Odak: Tarmuno, kalış ücreti hesaplayıcı" \
               "Escape says the info is closed and the focus is back on the focus holder" ;;
        3) expect 3 "^550000 selected" "the rate is read whole"
           reject 3 "(^|[^0-9])55000 selected" "no digit is lost"
           expect 3 "Yukarı ve Aşağı ok.*tekerle" "the rate field says how it changes" ;;
        4) expect 4 "^[0-9]{2}:[0-9]{2} selected" "the start time is read whole" ;;
        6) expect 6 "^[0-9]{2}:[0-9]{2} selected" "the exit time is read whole" ;;
        7) expect 7 "Ücret 850000" "the fee for 10:00-11:30 at 550000 is announced" ;;
        9) expect 9 "Saat Ücreti 600000, Ücret 900000" "the new rate and its fee are announced" ;;
        10) expect 10 "^900000 selected" "the fee is read whole"
            reject 10 "^selected\\.$" "the fee is not lost" ;;
        12) expect 12 "Çıkış [0-9]{2}:[0-9]{2}, Ücret [0-9]+" \
                "the exit time and the fee after tracking on are announced" ;;
        15) expect 15 "Program bilgisi kapandı. Odak: Gerçek zamanı takip et" \
                "Escape says the info is closed and the focus is on the check box" ;;
        16) expect 16 "Başlangıç [0-9]{2}:[0-9]{2}, Çıkış [0-9]{2}:[0-9]{2}, Ücret 0" \
                "Ctrl+N says both times and the fee" ;;
        17) expect 17 "Tarmuno — 2" "a new window is heard with its number" ;;
        18) expect 18 "Tarmuno — 1" "window 1 is heard with its number on getting the focus" ;;
    esac

done
if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed; Orca's log is kept in $work"
    keep=1
    exit 1
fi
echo "all checks passed"
