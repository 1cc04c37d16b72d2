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
. scripts/orca-session.sh
orca_tools
orca_session

# A known start: rate 550000, tracking off so the exit time stays put.
printf '[Genel]\nSaatÜcreti=550000\nTakip=0\n' >"$XDG_CONFIG_HOME/Tarmuno/Tarmuno.conf"

orca_launch "$program"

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
step "Return: the bill's box closed" 3 key Return
step "Ctrl+Shift+N: window 2" 4 key ctrl+shift+n
step "back to window 1" 4 search --name "Tarmuno — 1\$" windowactivate
orca_finish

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
        16) expect 16 "Masa 1: ([0-9]+ sa|[0-9]+ dk|[0-9]+ sa [0-9]+ dk) — [0-9.]+ TL" "Ctrl+N on the busy table reads its bill"
            expect 16 "Başlangıç [0-9]{2}:[0-9]{2}, Çıkış [0-9]{2}:[0-9]{2}, Ücret 0" \
                "Ctrl+N says both times and the fee" ;;
        18) expect 18 "Tarmuno — 2" "a new window is heard with its number" ;;
        19) expect 19 "Tarmuno — 1" "window 1 is heard with its number on getting the focus" ;;
    esac

done
orca_verdict
