#!/usr/bin/env bash
# The real program under openbox, driven by keys: "Mola", a power cut and a
# bill across two bands, the clock moved by libfaketime's timestamp file.
#   pause_test.sh path/to/tarmuno        (under an X server, see CMakeLists)
# With a day and an evening band in force a stay starts at 17:20 and pauses
# (Ctrl+P) at 17:50; the program is killed (-9) and started again: the stay
# is back, still paused. It plays on at 18:05; killed and started again, it
# is back running, its pause ended. Billed at 19:01, its receipt, printed to
# PDF and read back, shows the parts by band, the pause and the tariff.
set -uo pipefail
program=$1
skip() { echo "SKIP: $*"; exit 77; }
command -v xdotool >/dev/null || skip "xdotool is not installed"
command -v python3 >/dev/null || skip "python3 is not installed"
command -v pdftotext >/dev/null || skip "pdftotext is not installed (poppler-utils)"
faketime_library=
for candidate in /usr/lib/*/faketime/libfaketime.so.1; do
    [ -e "$candidate" ] && faketime_library=$candidate
done
[ -n "$faketime_library" ] || skip "libfaketime is not installed"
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
# The program's wall clock from now on, standing still: "YYYY-MM-DD HH:MM".
set_clock() {
    echo "$1:00" >"$work/clock.new" && mv "$work/clock.new" "$work/clock"
}
# A sanitizer build wants its runtime first; the clock's library comes before it here.
start() {
    LD_PRELOAD=$faketime_library FAKETIME_TIMESTAMP_FILE=$work/clock FAKETIME_NO_CACHE=1 \
        FAKETIME_DONT_FAKE_MONOTONIC=1 ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0" \
        "$program" >>"$work/program.log" 2>&1 &
    app=$!
}
killed() {
    kill -9 "$app"
    wait "$app" 2>/dev/null
    app=
}

cat >"$work/standart.tarife" <<'TARIFF'
tarmuno-tarife 1
ad "Standart"
sürüm 1
saat-ücreti 500000
ilk-blok 60
adım 15
tolerans 3
bant "Gündüz" Pzt-Cum 10:00-18:00 400000
bant "Akşam" Pzt-Paz 18:00-02:00 600000
TARIFF
"$program" --tarife-yukle "$work/standart.tarife" || { fail "the tariff was not put in force"; exit 1; }

set_clock "2026-12-25 17:20"  # a Friday
start
first=$(window 'Tarmuno')
[ -n "$first" ] || { fail "no window"; cat "$work/program.log"; exit 1; }
xdotool windowactivate --sync "$first"; sleep 0.5
keys ctrl+n  # the stay starts now
set_clock "2026-12-25 17:50"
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
set_clock "2026-12-25 18:05"
keys ctrl+p
[ -n "$(window 'Tarmuno')" ] || fail "the stay does not play on"
played=$(pauses)
echo "$played" | grep -Eq '^[0-9T:-]{19}/[0-9T:-]{19}$' || fail "the pause has no end: '$played'"

killed
set_clock "2026-12-25 19:01"
start
running=$(window 'Tarmuno')
[ -n "$running" ] || fail "after the second kill the stay is not running"
# Waited for as long as a title is (10 s), past the restore at the first paint.
[ -z "$(window 'Tarmuno \(mola\)' | head -c1)" ] || fail "a running stay came back paused"
[ "$(pauses)" = "$played" ] || fail "the start changed the pauses: '$(pauses)'"

# The box of stays back first, then the bill and its receipt to PDF.
box=$(xdotool search --onlyvisible --name '^Tarmuno$' 2>/dev/null | grep -vx "$running" | head -1)
if [ -n "$box" ]; then
    xdotool windowactivate --sync "$box"; sleep 0.3
    keys Return
fi
xdotool windowactivate --sync "$running"; sleep 0.5
keys ctrl+Return
bill=$(window 'Hesap')
[ -n "$bill" ] || fail "Hesap shows no amount"
xdotool windowactivate --sync "$bill"; sleep 0.3
keys alt+f  # "Fiş yazdır"
printing=$(window 'Yazdır')
[ -n "$printing" ] || fail "Fiş yazdır opens no print dialog"
xdotool windowactivate --sync "$printing"; sleep 0.3
keys Return  # to the PDF file it offers
receipt=
for _ in $(seq 100); do
    receipt=$(find "$work" -name '*.pdf' -size +0 2>/dev/null | head -1)
    [ -n "$receipt" ] && break
    sleep 0.1
done
[ -n "$receipt" ] || fail "no receipt was printed"
sleep 0.5  # the file is written whole before the dialog's job ends
# The roll's narrow lines broken where they wrap: read as one line.
text=$(pdftotext -enc UTF-8 "$receipt" - 2>/dev/null | tr -s '\n ' '  ')
for line in '17:20–17:50 Gündüz 30 dk × 400.000 = 200.000' \
    '17:50–18:05 Mola 15 dk = 0' \
    '18:05–19:01 Akşam 56 dk (+4 dk adım) × 600.000 = 600.000' \
    'Oynanan 86 dk · ücretlendirilen 90 dk · Tarife "Standart" s.1 → 800.000 TL'; do
    grep -qF -- "$line" <<<"$text" || fail "the receipt lacks '$line'"
done
[ $status = 0 ] || echo "$text"
[ $status = 0 ] || cat "$work/program.log"
exit $status
