"""An evening at the till through the real program, by keys and clicks, read
over AT-SPI: the clock stands still where libfaketime's timestamp file puts
it, and every check that needs the window's 10 s tick polls for it. The
drawer is what the bill boxes said to collect, less what a void gave back;
at the end it must be the Z report's expected cash and the day's total that
`--ledger` prints. Prints one line per check; exits 1 when one fails."""
import os
import re
import subprocess
import sys
import time

import pyatspi

from atspi_support import check, verdict

WORK = os.environ["WORK"]
PROGRAM = os.environ["PROGRAM"]
CLOCK = os.path.join(WORK, "clock")
DAY = "2026-12-25"
process = None
drawer = 0


def set_clock(when):
    """The program's wall clock from now on: a day and HH:MM, standing still."""
    with open(CLOCK + ".new", "w") as f:
        f.write(f"{when}:00\n")
    os.replace(CLOCK + ".new", CLOCK)


def start():
    global process
    env = dict(os.environ, LD_PRELOAD=os.environ["FAKETIME_LIBRARY"], FAKETIME_TIMESTAMP_FILE=CLOCK,
               FAKETIME_NO_CACHE="1", FAKETIME_DONT_FAKE_MONOTONIC="1",
               QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb",
               ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0")
    process = subprocess.Popen([PROGRAM], env=env, stdout=open(os.path.join(WORK, "program.log"), "a"),
                               stderr=subprocess.STDOUT)


def until(test, seconds=5.0):
    """`test`'s first true value within `seconds`, polled; else its last."""
    deadline = time.monotonic() + seconds
    while True:
        try:
            value = test()
        except Exception:  # an object gone from the bus between two reads
            value = None
        if value or time.monotonic() > deadline:
            return value
        time.sleep(0.1)


def frames():
    found = []
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == "Tarmuno" and app.get_process_id() == process.pid:
            found.extend(w for w in app if w is not None)
    return found


def frame(name):
    return until(lambda: next((w for w in frames() if w.name == name), None))


def names():
    return sorted(w.name for w in frames())


def find(root, test):
    return until(lambda: pyatspi.findDescendant(root, lambda a: a is not None and test(a)))


def text_of(obj):
    try:
        return obj.queryText().getText(0, -1)
    except NotImplementedError:
        return obj.name


def field(window, name):
    return find(frame(window), lambda a: a.getRole() == pyatspi.ROLE_TEXT and a.name == name)


def label_of(window, test):
    found = find(frame(window), lambda a: a.getRole() == pyatspi.ROLE_LABEL and test(a.name))
    return found.name if found else None


def button(window, name):
    return find(frame(window), lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON and a.name == name)


def activate(title):
    ids = until(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^" + re.escape(title) + "$"],
                                       capture_output=True, text=True).stdout.split())
    if ids:
        subprocess.run(["xdotool", "windowactivate", "--sync", ids[0]], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
    return bool(ids)


keys_sent = 0


def keys(*combos):
    global keys_sent
    for combo in combos:
        keys_sent += 1
        subprocess.run(["xdotool", "key", "--clearmodifiers", combo])
        time.sleep(0.15)


def type_text(text):
    subprocess.run(["xdotool", "type", "--delay", "40", text])


def click(obj):
    x, y, w, h = obj.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    subprocess.run(["xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "click", "1"])
    time.sleep(0.2)


def tick(window, exit_time):
    """Waits for `window`'s 10 s tick to show the clock's time as the exit."""
    ok = until(lambda: text_of(field(window, "Çıkış")) == exit_time, 15)
    check(bool(ok), f"{window}'s tick shows the exit {exit_time}")


class Row:
    """A row of a list: its first cell, to click, and its cells' values."""

    def __init__(self, cell, line):
        self.cell, self.line = cell, line


def row(table_window, test):
    """The first row of "Masalar"'s or Gün Defteri's list whose values, joined
    by " | ", pass `test`. A cell's name is its column's header and value."""
    kind = "Masalar" if table_window == "Masalar" else "Günün kalışları"
    table = find(frame(table_window), lambda a: a.getRole() == pyatspi.ROLE_TABLE and a.name == kind)
    cells = table.queryTable()
    headers = [cells.getColumnHeader(c).name for c in range(cells.nColumns)]
    for r in range(cells.nRows):
        values = []
        for c in range(cells.nColumns):
            name = cells.getAccessibleAt(r, c).name
            values.append(name[len(headers[c]) + 1:] if name.startswith(headers[c] + " ") else name)
        line = " | ".join(values)
        if test(line):
            return Row(cells.getAccessibleAt(r, 0), line)
    return None


def ledger():
    """The day's rows as `--ledger` prints them, without the header."""
    out = subprocess.run([PROGRAM, "--ledger", DAY], capture_output=True, text=True)
    return [line.split(";") for line in out.stdout.splitlines()[1:]]


def bill(window, expected, by=("ctrl+Return",)):
    """"Hesap" by Ctrl+Return, or the keys `by`; the box's text is what the
    clerk collects."""
    global drawer
    activate(window)
    keys(*by)
    box = frame("Hesap")
    said = label_of("Hesap", lambda n: n.startswith("Masa")) if box else None
    check(said == expected, f"{window}'s bill: {said!r}")
    if said:
        amounts = re.findall(r"([0-9.]+) TL", said)
        drawer += int(amounts[-1].replace(".", ""))  # "alınacak" is the last figure where there is one
    printable = button("Hesap", "Fiş yazdır")
    check(printable is not None and printable.getState().contains(pyatspi.STATE_ENABLED),
          "the bill's box can print the receipt")
    activate("Hesap")
    keys("Return")
    until(lambda: "Hesap" not in names())


def masalar():
    activate(next(n for n in names() if n.startswith("Masa ") or n == "Tarmuno"))
    keys("ctrl+m")
    return frame("Masalar")


def heading():
    return label_of("Masalar", lambda n: "masa dolu" in n)


set_clock(f"{DAY} 19:00")
start()
check(frame("Tarmuno") is not None, "the program opens its window at 19:00")
if frame("Tarmuno") is None:
    verdict()
activate("Tarmuno")
keys("ctrl+shift+n", "ctrl+shift+n", "ctrl+shift+n")
check(until(lambda: names() == ["Masa 1", "Masa 2 (boş)", "Masa 3 (boş)", "Masa 4 (boş)"]),
      f"four tables, three free: {names()}")

print("== 19:20: window 1 as it opened is no stay")
set_clock(f"{DAY} 19:20")
tick("Masa 1", "19:20")
check(text_of(field("Masa 1", "Ücret")) == "150000", "window 1 shows the fee growing with the exit")
masalar()
check(until(lambda: "| başlamadı |" in row("Masalar", lambda n: n.startswith("1 |")).line),
      "Masalar lists window 1 as not started")
check(heading() == "0 masa dolu, süren kalışların toplamı 0 TL", f"and out of the total: {heading()!r}")
keys("Escape")
activate("Masa 1")
keys("ctrl+n")
time.sleep(1)  # a box Ctrl+N would bill with is up by now
check("Hesap" not in names(), "Ctrl+N on window 1 starts its stay and bills nothing")
check(text_of(field("Masa 1", "Başlangıç")) == "19:20", "window 1's stay starts at 19:20")

print("== typing over a free table's clock; a start that is no time")
activate("Masa 2 (boş)")
click(field("Masa 2 (boş)", "Başlangıç"))
type_text("19:05")
check(until(lambda: text_of(field("Masa 2", "Başlangıç")) == "19:05"), "table 2's start reads 19:05, the clock's text replaced")
activate("Masa 3 (boş)")
click(field("Masa 3 (boş)", "Başlangıç"))
type_text("25:70")
check(until(lambda: text_of(field("Masa 3", "Başlangıç")) == "25:70"), "table 3's start reads 25:70")
masalar()
check(until(lambda: "saat okunamıyor" in row("Masalar", lambda n: n.startswith("3 |")).line),
      "Masalar says table 3's time cannot be read")
check(until(lambda: heading().endswith("toplamı 150.000 TL")), f"and leaves it out of the total: {heading()!r}")
time.sleep(1)  # past the pause after the last key, when a running stay is written
check(not any(r[2] == "25:70" for r in ledger()), "25:70 is never written as a running stay")
activate("Masa 3")
keys("ctrl+a")
type_text("19:15")

print("== Taşı in the first minute")
activate("Masa 4 (boş)")
keys("ctrl+n")
masalar()
click(row("Masalar", lambda n: n.startswith("4 |")).cell)
keys("alt+t")
asked = frame("Taşı")
check(asked is not None and "Masa 4" in label_of("Taşı", lambda n: "taşınsın" in n), "Taşı asks where table 4 goes")
keys("ctrl+a")
type_text("5")
keys("Return")
check(until(lambda: "Masa 5" in names() and "Masa 4 (boş)" in names()), f"the stay is on table 5, table 4 free: {names()}")
check(until(lambda: label_of("Masalar", lambda n: n.startswith("Kalış taşındı"))) == "Kalış taşındı: Masa 4 → Masa 5.",
      "the notice names both tables")
check(text_of(field("Masa 5", "Başlangıç")) == "19:20", "table 5's stay starts at 19:20")
keys("Escape")

print("== 20:20: table 1 pays; table 2 left open and brought back")
set_clock(f"{DAY} 20:20")
tick("Masa 1", "20:20")
bill("Masa 1", "Masa 1: 1 sa — 500.000 TL")
activate("Masa 2")
keys("ctrl+w")
closing = until(lambda: next((w for w in frames() if w.getRole() in (pyatspi.ROLE_ALERT, pyatspi.ROLE_DIALOG)), None))
check(closing is not None, "closing a busy table asks")
keys("alt+a")  # "Açık bırak"
check(until(lambda: "Masa 2" not in names()), "table 2's window goes")
masalar()
left = until(lambda: row("Masalar", lambda n: n.startswith("2 |")))
check(left is not None and left.line.startswith("2 | dolu | 19:05 |"), f"Masalar lists table 2 busy from 19:05: {left.line if left else None!r}")
if left is not None:
    click(left.cell)
    keys("Return")
check(until(lambda: "Masa 2" in names()), "Enter on its row brings table 2 back")
check(until(lambda: text_of(field("Masa 2", "Başlangıç")) == "19:05"), "with its start")

print("== a second start while this one runs")
deep = os.path.join(WORK, "runtime", "d" * 110)
os.makedirs(deep, mode=0o700)
second = subprocess.Popen([PROGRAM], env=dict(os.environ, XDG_RUNTIME_DIR=deep, QT_QPA_PLATFORM="xcb"),
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
box = until(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(second.pid), "--name", "^Tarmuno"],
                                   capture_output=True, text=True).stdout.split(), 10)
if box:
    subprocess.run(["xdotool", "windowactivate", "--sync", box[0], "key", "Return"], stderr=subprocess.DEVNULL)
said, _ = second.communicate(timeout=20)
check(second.returncode == 1 and "zaten çalışıyor" in said, f"it is refused and says why: {second.returncode} {said!r}")

print("== kill -9 at 21:00, a stay started a moment before, and the next start")
check(until(lambda: sorted(r[8] for r in ledger() if r[7] == "acik") == ["2", "3", "5"], 70),
      f"tables 2, 3 and 5 run in the ledger: {ledger()}")
activate("Masa 4 (boş)")
keys("ctrl+n")
# Its fee is still 0, yet the customer is on the floor from the first second.
check(until(lambda: sorted(r[8] for r in ledger() if r[7] == "acik") == ["2", "3", "4", "5"], 5),
      f"table 4's stay is in the ledger at once: {ledger()}")
process.kill()
process.wait()
set_clock(f"{DAY} 21:00")
start()
check(until(lambda: {"Masa 2", "Masa 3", "Masa 4", "Masa 5"} <= set(names()), 10),
      f"the busy tables come back: {names()}")
check(text_of(field("Masa 4", "Başlangıç")) == "20:20", "table 4's stay from 20:20 among them")
notice = until(lambda: next((w for w in frames() if w.getRole() in (pyatspi.ROLE_ALERT, pyatspi.ROLE_DIALOG)), None))
said = label_of(notice.name, lambda n: "Masa" in n) if notice else None
check(said is not None and "Masa 1" not in said, f"the notice of stays back leaves table 1 out: {said!r}")
if notice is not None:
    activate(notice.name)
    keys("Return")
masalar()
check(until(lambda: "| başlamadı |" in row("Masalar", lambda n: n.startswith("1 |")).line),
      "window 1 is not started again")
keys("Escape")

tick("Masa 4", "21:00")
bill("Masa 4", "Masa 4: 40 dk — 350.000 TL")

print("== Devam ettir on table 1's paid stay")
activate("Masa 1")
keys("ctrl+l")
book = "Gün Defteri — 1"
paid = row(book, lambda n: "kapandı" in n and "19:20" in n)
check(paid is not None, "Gün Defteri lists table 1's paid stay")
click(paid.cell)
keys("alt+d")
check(frame("Devam ettir") is not None, "Devam ettir asks first")
activate("Devam ettir")
keys("alt+d")  # the box's default is "Vazgeç"
check(until(lambda: text_of(field("Masa 1", "Başlangıç")) == "19:20"), "table 1's stay runs from 19:20 again")
activate(book)
keys("Escape")

print("== 22:00 and 23:00: the rest of table 1's stay, table 3 billed and voided")
set_clock(f"{DAY} 22:00")
tick("Masa 1", "22:00")
bill("Masa 1", "Masa 1: 2 sa 40 dk — 1.350.000 TL; önceden ödenen 500.000 TL; alınacak 850.000 TL")
set_clock(f"{DAY} 23:00")
tick("Masa 3", "23:00")
bill("Masa 3", "Masa 3: 3 sa 45 dk — 1.900.000 TL")
activate("Masa 3 (boş)")
keys_sent = 0
keys("ctrl+l")
book = "Gün Defteri — 3"
chosen = row(book, lambda n: "23:00" in n and "kapandı" in n)
check(chosen is not None, "Gün Defteri lists table 3's bill")
keys("alt+e")  # "İptal et" on the newest closed stay, selected first
check(until(lambda: any(w.name.startswith("İptal") for w in frames())), "İptal et asks for a reason")
type_text("yanlış masa")
keys("Return")
check(keys_sent <= 9, f"the void took {keys_sent} keys besides the reason")
voided = until(lambda: row(book, lambda n: "iptal" in n and "yanlış masa" in n))
check(voided is not None, "table 3's bill is voided with its reason")
check(row(book, lambda n: re.search(r"\| iptal \| 3 \| [0-9]+ \| yanlış masa$", n)) is not None,
      "its row keeps its receipt number")
if voided is not None:
    drawer -= 1900000
activate(book)
keys("Escape")

print("== 01:00: tables 2 and 5 pay")
set_clock("2026-12-26 01:00")
tick("Masa 2", "01:00")
bill("Masa 2", "Masa 2: 5 sa 55 dk — 2.950.000 TL")
tick("Masa 5", "01:00")
# Through the question closing the window asks: the box stays when it goes.
bill("Masa 5", "Masa 5: 5 sa 40 dk — 2.850.000 TL", by=("ctrl+w", "alt+h"))
check(until(lambda: not any(n.startswith("Masa 5") for n in names())), "table 5's window went with its bill")

print("== 01:30: Vardiya kapat")
set_clock("2026-12-26 01:30")
float_ = 200000
keys_sent = 0
masalar()
keys("alt+v")
shift = until(lambda: next((w for w in frames() if w.name.startswith("Vardiya")), None))
check(shift is not None, "Vardiya kapat opens")
type_text(f"{float_}")
subprocess.run(["xdotool", "key", "Tab"])
type_text(f"{float_ + drawer}")
keys("alt+v")
asked = until(lambda: next((w for w in frames() if w.getRole() == pyatspi.ROLE_ALERT), None))
check(asked is not None, "the close asks once before it records")
keys("Return")
check(keys_sent == 4, f"the close took {keys_sent} keys besides the amounts")
report = until(lambda: subprocess.run([PROGRAM, "--z-raporu"], capture_output=True, text=True).stdout, 10)
print(report)
expected = re.search(r"Beklenen nakit: ([0-9.]+)", report or "")
expected = int(expected.group(1).replace(".", "")) if expected else None
rows = ledger()
print("\n".join(";".join(r) for r in rows))
total = sum(int(r[6]) for r in rows if r[7] == "kapandi")
print(f"drawer {drawer}, Z report's expected cash {expected} with the float {float_}, --ledger {total}")
activate("Z raporu 1")
keys("Escape")
until(lambda: "Z raporu 1" not in names())
activate("Masa 1 (boş)")
keys("ctrl+l")
wanted = f"Günün toplamı {drawer:,} TL; 4 kalış kapandı".replace(",", ".")
day = until(lambda: label_of("Gün Defteri — 1", lambda n: n.startswith("Günün toplamı")) == wanted, 3)
print(f"Gün Defteri: {label_of('Gün Defteri — 1', lambda n: n.startswith('Günün toplamı'))}")
check(day, "Gün Defteri's total is the drawer")
check(expected == float_ + drawer, "the drawer is the Z report's expected cash")
check(total == drawer, "and the day's total --ledger prints")
check((report or "").startswith("Gece Salonu\n"), "the Z report names the business")
check("Masa 1: 2 sa 40 dk — 1.350.000 TL; önceden ödenen 500.000 TL; alınacak 850.000 TL" in (report or ""),
      "and lists the resumed stay with what was paid before")
check(process.poll() is None, "the program runs on")
process.kill()
verdict()
