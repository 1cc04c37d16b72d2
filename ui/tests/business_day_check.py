"""Bills a stay in the running program and reads Gün Defteri over AT-SPI,
as a screen reader does: the program runs at 01:30 on 2026-12-26 with its
business day beginning at 06:00, so the stay is the 25th's. Prints one line
per check; exits 1 when one fails."""
import os
import shutil
import subprocess
import sys
import time

import pyatspi

from atspi_support import check, program, verdict


def frame(name):
    """The program's top-level window called `name`, once it is there."""
    for _ in range(100):
        for each in program():
            if each is not None and each.name == name:
                return each
        time.sleep(0.1)
    return None


def find(root, test):
    """The first descendant of `root` that passes `test`, once there is one."""
    for _ in range(50):
        found = pyatspi.findDescendant(root, lambda a: a is not None and test(a))
        if found is not None:
            return found
        time.sleep(0.1)
    return None


def named(role, name):
    return lambda a: a.getRole() == role and a.name == name


def keys(window, *combos):
    """Keys typed into the window whose whole title is `window`."""
    subprocess.run(["xdotool", "search", "--onlyvisible", "--limit", "1", "--name", f"^{window}$",
                    "windowactivate", "--sync"],
                   check=False, stdout=subprocess.DEVNULL)
    time.sleep(0.3)
    for combo in combos:
        subprocess.run(["xdotool", "key", "--clearmodifiers", combo], check=False)
        time.sleep(0.3)


def text_of(obj):
    try:
        return obj.queryText().getText(0, -1)
    except NotImplementedError:
        return obj.name


calculator = frame("Tarmuno")
check(calculator is not None, "the calculator's window is on the bus")
if calculator is None:
    sys.exit(1)
for name, typed in (("Başlangıç", "00:30"), ("Çıkış", "01:30")):
    field = find(calculator, named(pyatspi.ROLE_TEXT, name))
    field.queryEditableText().setTextContents(typed)
    check(text_of(field) == typed, f"{name} reads {typed}")

print("== billed at 01:30 on the 26th")
keys("Tarmuno", "ctrl+Return")
done = find(program(), named(pyatspi.ROLE_PUSH_BUTTON, "Tamam"))
check(done is not None, "the amount to collect is shown")
if done is not None:
    done.queryAction().doAction(0)
    time.sleep(0.5)

print("== Gün Defteri opens on the business day before")
keys("Tarmuno( \\(boş\\))?", "ctrl+l")
ledger = frame("Gün Defteri")
check(ledger is not None, "Ctrl+L opened Gün Defteri")
if ledger is None:
    sys.exit(1)
day = find(ledger, lambda a: a.name == "Gün" and a.getRole() != pyatspi.ROLE_LABEL)
check(day is not None and text_of(day) == "25.12.2026", f"its day is 25.12.2026: {text_of(day) if day else None!r}")
total = find(ledger, lambda a: a.name.startswith("Günün toplamı"))
check(total is not None and total.name == "Günün toplamı 500.000 TL; 1 kalış kapandı",
      f"its total: {total.name if total else None!r}")
table = find(ledger, named(pyatspi.ROLE_TABLE, "Günün kalışları"))
check(table is not None, "its table of stays is on the bus")
if table is not None:
    cells = table.queryTable()
    row = [cells.getAccessibleAt(0, column).name for column in range(cells.nColumns)]
    check(cells.nRows == 1, f"one stay that day: {cells.nRows} rows")
    check(row[0].startswith("Kapanış 26.12 01:3"), f"closed on the 26th, after midnight: {row[0]!r}")
    check(row[1:3] == ["Başlangıç 00:30", "Çıkış 01:30"] and "Durum kapandı" in row, f"the stay: {row}")
    check("Ücret 500.000 TL" in row, f"its fee, read with its header: {row}")

# A picture for people to look at, where ImageMagick is at hand; the test set
# does not need it.
shots = os.environ.get("SHOTS")
if shots and shutil.which("import"):
    os.makedirs(shots, exist_ok=True)
    ids = subprocess.run(["xdotool", "search", "--name", "^Gün Defteri$"], capture_output=True, text=True).stdout.split()
    if ids:
        subprocess.run(["import", "-window", ids[0], os.path.join(shots, "gun-defteri-gece.png")], check=False)

verdict()
