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
. scripts/orca-session.sh
orca_tools faketime python3
orca_session

# A day of the ledger: three closed stays, one of them voided, and one running.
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

# The clock at 11:00 on the day of the stays; timers keep the real one.
orca_launch env FAKETIME_DONT_FAKE_MONOTONIC=1 faketime '2026-12-24 11:00:00' "$program"

# The running stay comes back in a window of its own, with a notice.
step "Return: the notice of the stay that came back" 3 key Return
step "Ctrl+L: Gün Defteri" 5 key ctrl+l
# It opens in its list, on the newest closed stay.
step "Down" 2.5 key Down
step "Down, over the heading to the running stay" 3 key Down
step "Down, over the heading to the voided stay" 3 key Down
step "Up, back over the heading" 3 key Up
step "Up, back over the heading" 3 key Up
orca_finish

for ((i = 0; i < ${#steps[@]} - 1; i++)); do
    printf '== %s (%s)\n' "${steps[i]}" "${stamps[i]}"
    said "$i" | sed 's/^/   | /'
done
# Whatever it reads of the table, nothing of it is greyed out.
for ((i = 2; i < ${#steps[@]} - 1; i++)); do
    reject "$i" "grayed|dimmed|unavailable" "step $i: nothing is read as greyed out"
done
# The keys pass over the headings, and so does Orca: each row says its
# part, each cell after its header, and the heading passed over is heard.
# Orca 48 does not name the list the dialog opens in; cells read after
# their headers are heard only in it.
expect 2 "Günün kalışları|^Kapanış [0-9]{2}:[0-9]{2}:[0-9]{2}\.$" "it opens in its list"
expect 3 "^Durum kapandı\\.$" "a closed stay is read with its state"
expect 4 "^Durum sürüyor\\.$" "past the heading, the running stay is read with its state"
expect 4 "Süren kalışlar, 1, şimdiye dek 400\\.000 TL" "and the heading passed over is heard"
expect 5 "^Durum iptal\\.$" "past the heading, the voided stay is read with its state"
expect 5 "^İptal nedeni yanlış masa\\.$" "and with the reason it was voided"
expect 5 "İptal edilenler, 1" "and the heading passed over is heard"
orca_verdict
