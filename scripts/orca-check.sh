#!/usr/bin/env bash
# Walks the program with the Orca screen reader, by keys only and silently:
# Xvfb, one D-Bus session with the AT-SPI bus, openbox, the program with
# accessibility on and Orca logging every line it would speak. The
# calculator, a start and a bill; "Masalar" and a move; Gün Defteri, a void
# and a shift close; the notice after the program is killed. Prints what Orca
# said at each step and checks it; exits 1 when a check fails.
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
step "back to window 1" 4 search --name "^Masa 1\$" windowactivate
# The floor: a stay started on the free table 2, "Masalar" and a move.
step "to window 2" 4 search --name "^Masa 2" windowactivate
step "Ctrl+N on the free table 2" 3 key ctrl+n
# A start typed in, so that the stay runs up a fee and is kept as running.
step "Tab twice, to Başlangıç" 3 key Tab sleep 0.5 key Tab
step "type 10:00" 3 type --delay 120 "10:00"
step "Ctrl+M: Masalar" 5 key ctrl+m
step "Up, to table 1" 3 key Up
step "Up again, at the top" 3 key Up
step "Down, to table 2" 3 key Down
step "Alt+T: Taşı" 4 key alt+t
step "type 3" 2.5 type --delay 150 "3"
step "Return: moved" 5 key Return
step "Escape: Masalar closed" 4 key Escape
# Gün Defteri of window 1: the list, a heading, a void with its reason.
step "back to window 1 for the ledger" 4 search --name "^Masa 1\$" windowactivate
step "Ctrl+L: Gün Defteri" 5 key ctrl+l
step "Down, over the heading" 3 key Down
step "Up, back to the closed stay" 3 key Up
step "Alt+E: İptal et" 4 key alt+e
step "Return on the empty reason" 3 key Return
step "type the reason" 3 type --delay 80 "yanlış masa"
step "Return: voided" 4 key Return
# The cash-up: the float and the counted cash, the difference, the report.
step "Alt+V: Vardiya kapat" 5 key alt+v
step "type the float 100000" 4 type --delay 150 "100000"
step "Tab to Sayılan nakit" 3 key Tab
step "type the counted cash 650000" 4 type --delay 150 "650000"
step "Shift+Tab back to the float" 3 key shift+Tab
step "Tab to the counted cash" 3 key Tab
step "Alt+V: Vardiyayı kapat" 4 key alt+v
step "Return: the close confirmed" 4 key Return
step "Escape: back to Gün Defteri" 4 key Escape
step "Escape: Gün Defteri closed" 3 key Escape
# A crash: the running stays come back, with a notice.
step "kill -9" 1
kill -9 "$app" 2>/dev/null
wait "$app" 2>/dev/null
orca_relaunch "$program"
step "the program again, its notice up" 9
orca_finish

# A row read a cell at a time says its table's number once.
row_once() {
    local times
    times=$(said "$1" | grep -Ec -- "(^|, )$2(\.|,|$)")
    if [ "$times" -le 1 ]; then
        printf '   ok: %s\n' "$3"
    else
        printf '   FAILED: %s (%s times)\n' "$3" "$times"
        failures=$((failures + 1))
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
        # Orca 43 says the value before the role, Orca 48 after it.
        3) expect 3 "^Saat Ücreti (550000 spin button|spin button 550000)" \
               "the rate is read whole, as a field Up and Down step"
           reject 3 "read only text" "the rate field is not called read-only text"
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
        18) expect 18 "^Masa 2 \\(boş\\)" "a new window is heard with its number" ;;
        19) expect 19 "^Masa 1\\.?$" "window 1 is heard with its number on getting the focus" ;;
    esac

done

# The floor, the ledger and the cash-up, each check by its step's name.
at() {
    local i
    for ((i = 0; i < ${#steps[@]}; i++)); do [ "${steps[i]}" = "$1" ] && { echo "$i"; return; }; done
    echo "no step named $1" >&2
    exit 1
}
echo "== the floor, the ledger and the cash-up"
expect "$(at "Ctrl+N on the free table 2")" "Masa 2: kalış başladı, başlangıç [0-9]{2}:[0-9]{2}" \
    "Ctrl+N on a free table says the stay started"
opened=$(at "Ctrl+M: Masalar")
# Orca 48 reads the cells itself, one line each; Orca 43 hears the row told.
expect "$opened" "Masa 2, Durum dolu, Başlangıç 10:00|^Masa 2\.?$" "Masalar opens reading table 2's row"
expect "$opened" "(^|, )Durum dolu(\.|,|$)" "with its state, after its header"
reject "$opened" "Dolu masa" "Masalar does not open on the totals"
row_once "$opened" "Masa 2" "the row is read once, not once a cell"
expect "$(at "Up, to table 1")" "^Masa 1\.?$" "Up reads table 1"
row_once "$(at "Up, to table 1")" "Masa 1" "table 1 is read once"
expect "$(at "Up again, at the top")" "Masa 1.*ilk masa" "Up at the top says it is the first table"
expect "$(at "Down, to table 2")" "^Masa 2\.?$" "Down reads table 2"
expect "$(at "Down, to table 2")" "^Ücret [0-9.]+ TL\.?$|^Ücret [0-9.]+\.?$" "and its fee, with its header"
expect "$(at "Alt+T: Taşı")" "hangi (boş )?masaya taşınsın" "Taşı asks where to"
expect "$(at "Alt+T: Taşı")" "taşınsın\\?.* ([0-9]+ spin button|spin button [0-9]+)" "the table number is read whole"
expect "$(at "Return: moved")" "Kalış taşındı: eski masa 2, yeni masa 3" "the move is heard, naming both tables"
ledger=$(at "Ctrl+L: Gün Defteri")
# Orca 48 does not name the list the dialog opens in; cells read after
# their headers are heard only in it.
expect "$ledger" "Günün kalışları|^Kapanış [0-9]{2}:[0-9]{2}:[0-9]{2}\.$" "Gün Defteri opens in its list"
expect "$ledger" "Başlangıç [0-9]{2}:[0-9]{2}, Çıkış [0-9]{2}:[0-9]{2}, Süre ([0-9]+ sa|[0-9]+ dk|[0-9]+ sa [0-9]+ dk), Saat ücreti [0-9.]+ TL, Ücret [0-9.]+ TL|^Süre ([0-9]+ sa|[0-9]+ dk|[0-9]+ sa [0-9]+ dk)\.?$" \
    "entering the list reads the selected row with its headers"
expect "$ledger" "(^|, )Saat ücreti [0-9.]+ TL(\.|,|$)" "the rate is read after its header"
row_once "$ledger" "Başlangıç [0-9]{2}:[0-9]{2}" "the row is read once"
reject "$ledger" "^Gün (spin button|[0-9])" "the focus is not on the day"
expect "$(at "Down, over the heading")" "Süren kalışlar, [0-9]+, şimdiye dek [0-9.]+ TL" "the part's heading is heard"
expect "$(at "Down, over the heading")" "^Durum sürüyor\.?$" "and the running stay below it, with its headers"
expect "$(at "Alt+E: İptal et")" "iptal edilecek" "the void's dialog opens"
expect "$(at "Return on the empty reason")" "Neden boş" "Return on an empty reason says why nothing happened"
expect "$(at "Return: voided")" "iptal edildi; neden: yanlış masa" "the void is heard with its reason"
expect "$(at "Alt+V: Vardiya kapat")" "Açılış kasası" "the shift close opens on the float"
expect "$(at "type the counted cash 650000")" "Beklenen [0-9.]+ TL, fark -?[0-9.]+ TL" \
    "the difference is heard as it changes"
expect "$(at "Shift+Tab back to the float")" "^100000 selected" "the float is read whole"
reject "$(at "Shift+Tab back to the float")" "(^|[^0-9])10000 selected" "no digit of the float is lost"
expect "$(at "Tab to the counted cash")" "^650000 selected" "the counted cash is read whole"
reject "$(at "Tab to the counted cash")" "(^|[^0-9])65000 selected" "no digit of the counted cash is lost"
expect "$(at "Return: the close confirmed")" \
    "Z raporu [0-9]+ kaydedildi. Beklenen [0-9.]+ TL, sayılan 650.000 TL, fark -?[0-9.]+ TL" \
    "closing says the report's number, expected, counted and difference"
expect "$(at "Escape: back to Gün Defteri")" "Vardiya kapat kapandı. Odak: " "Escape says where the focus lands"
notice=$(at "the program again, its notice up")
expect "$notice" "^alert Tarmuno" "the notice after kill -9 is heard as it comes up"
expect "$notice" "Başlangıç 10:00, Çıkış [0-9]{2}:[0-9]{2}, Ücret [0-9]+" "the stay that came back is heard on its table"
# Up before Orca has taken in the new program, the notice's own text is not
# read yet ("alert Tarmuno." and an empty line): seen with Orca 43, not
# checked here.
orca_verdict
