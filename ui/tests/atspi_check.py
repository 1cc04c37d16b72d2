"""Reads the running window over AT-SPI, as a screen reader does, and tries
to change what must not change. Prints one line per check; exits 1 when one
fails."""
import sys
import time

import pyatspi
from gi.repository import GLib

from atspi_support import check, program, verdict


def window():
    return program()[0]


def texts(win):
    """The window's fields by name: its texts, and the rate, which Up and
    Down step, a spin button."""
    found = {}
    for child in win:
        if child.getRole() in (pyatspi.ROLE_TEXT, pyatspi.ROLE_SPIN_BUTTON) and child.name:
            found[child.name] = child
    return found


def read(obj):
    return obj.queryText().getText(0, -1)


def joined_runs(text):
    """The text as a screen reader assembles it from attribute runs."""
    count = text.characterCount
    offset, start, end = 0, None, 0
    while offset < count:
        _, run_start, run_end = text.getAttributeRun(offset, False)
        start = max(run_start, offset) if start is None else start
        end = run_end
        offset = max(run_end, offset + 1)
    return text.getText(start or 0, end)


def read_whole(names):
    for name in names:
        text = fields[name].queryText()
        whole = text.getText(0, -1)
        check(text.characterCount == len(whole) > 0, f"{name}: {text.characterCount} characters")
        check(joined_runs(text) == whole, f"{name}: attribute runs cover {whole!r}")
        text.setSelection(0, 0, text.characterCount)
        start, end = text.getSelection(0)
        check(text.getText(start, end) == whole, f"{name}: all selected reads {whole!r}")


def toggle_info():
    """Presses the name strip, as a screen reader's user can."""
    # By role: at-spi2-core 2.56 names this role "button", earlier ones "push button".
    strip = next(c for c in win if c.getRole() == pyatspi.ROLE_PUSH_BUTTON and c.name == "Program bilgisi")
    strip.queryAction().doAction(0)
    time.sleep(0.3)


def heard_during(action, seconds=1.5):
    """What a screen reader is told, wherever the focus is, while `action`
    runs and for `seconds` after: announcements, or the names of
    notifications as they appear."""
    heard = []

    def on_event(event):
        if event.type.startswith("object:announcement"):
            heard.append(str(event.any_data))
        elif event.detail1 and event.source.getRole() == pyatspi.ROLE_NOTIFICATION:
            heard.append(event.source.name)

    kinds = ("object:state-changed:showing", "object:announcement")
    pyatspi.Registry.registerEventListener(on_event, *kinds)
    action()
    loop = GLib.MainLoop()
    GLib.timeout_add(int(seconds * 1000), loop.quit)
    loop.run()
    pyatspi.Registry.deregisterEventListener(on_event, *kinds)
    return heard


def windows_heard():
    """Two windows: each frame named with its number, and that name is what
    a screen reader is told when the window gets the focus."""
    import subprocess
    from gi.repository import GLib

    app = None
    for _ in range(100):
        app = next((a for a in pyatspi.Registry.getDesktop(0)
                    if a is not None and a.name == "Tarmuno" and a.childCount >= 2), None)
        if app:
            break
        time.sleep(0.1)
    check(app is not None, "the program's two windows reached the bus")
    if app is None:
        return
    names = sorted(frame.name for frame in app)
    check(names == ["Masa 1", "Masa 2 (boş)"], f"the windows are called {names}")

    heard = []
    pyatspi.Registry.registerEventListener(lambda e: heard.append(e.source.name), "window:activate")
    steps = ["Masa 2 (boş)", "Masa 1"]

    def focus_next():
        if not steps:
            pyatspi.Registry.stop()
            return False
        name = steps.pop(0).replace("(", "\\(").replace(")", "\\)")  # a regular expression
        subprocess.run(["xdotool", "search", "--name", name + "$", "windowfocus"],
                       check=False)
        return True

    GLib.timeout_add(800, focus_next)
    pyatspi.Registry.start()
    check(heard[-2:] == ["Masa 2 (boş)", "Masa 1"], f"on getting the focus: {heard}")


if sys.argv[1:] == ["windows"]:
    windows_heard()
    verdict()

win = window()
fields = texts(win)
names = ["Saat Ücreti", "Başlangıç", "Çıkış", "Ücret"]
boxes = ["Program adı ve sürümü", "Hazırlayan"]
check(all(n in fields for n in names), "every field is on the bus: " + ", ".join(sorted(fields)))

print("== every field read whole")
read_whole(names)

print("== names and descriptions")
holder = fields.get("Tarmuno, kalış ücreti hesaplayıcı")
check(holder is not None and holder.queryText().characterCount == 0 and read(holder) == "",
      "the focus holder is named for the window and has no text to read")
check(holder is not None and "Ctrl+N" in holder.description and "F1" in holder.description,
      "the focus holder's description names the keys")
check(fields["Saat Ücreti"].getRole() == pyatspi.ROLE_SPIN_BUTTON,
      f"the rate field is a spin button, stepped by Up and Down: {fields['Saat Ücreti'].getRoleName()}")
check(all(fields[name].getRole() == pyatspi.ROLE_TEXT for name in ["Başlangıç", "Çıkış", "Ücret"]),
      "the times and the fee are text")
rate_keys = fields["Saat Ücreti"].description
check("Yukarı ve Aşağı ok" in rate_keys and "tekerle" in rate_keys,
      f"the rate field says how it changes: {rate_keys!r}")

print("== the rate control is the rate position")
bar = next(c for c in win if c.getRoleName() == "scroll bar")
value = bar.queryValue()
check((value.currentValue, value.minimumValue, value.maximumValue) == (11, 1, 1000),
      f"position {value.currentValue} in {value.minimumValue}...{value.maximumValue}")
heard = heard_during(lambda: setattr(value, "currentValue", 12))
check(read(fields["Saat Ücreti"]) == "600000", "position 12 is the rate 600000")
fee = read(fields["Ücret"])
check(heard == [f"Saat Ücreti 600000, Ücret {fee}"], f"the new rate and its fee are announced: {heard}")

print("== the info boxes, made when first shown, read whole")
heard = heard_during(toggle_info)
check(heard == ["Program bilgisi: TARMUNO v1.0. Hazırlayan: Tarmuno Projesi, www.example.com, "
                "tarmuno@example.com, Mesaj: 000 000 00 00"], f"their text is announced: {heard}")
fields = texts(win)
check(all(n in fields for n in boxes), "both info boxes are on the bus: " + ", ".join(sorted(fields)))
read_whole(boxes)

print("== read-only fields refuse edits")
for name in ["Saat Ücreti", "Ücret"] + boxes:
    obj = fields[name]
    before = read(obj)
    states = obj.getState()
    check(states.contains(pyatspi.STATE_READ_ONLY), f"{name} says it is read-only")
    editable = obj.queryEditableText()
    editable.setTextContents("abc")
    editable.insertText(0, "9", 1)
    editable.deleteText(0, 1)
    check(read(obj) == before, f"{name} still reads {before!r}")

print("== nothing under the info boxes changes")
before = {name: read(fields[name]) for name in names}
# Qt's bridge offers Increase and Decrease on any control with a value:
# each on its own, so that one cannot undo the other.
action = bar.queryAction()
tries = [(action.getName(i), lambda i=i: action.doAction(i)) for i in range(action.nActions)]
tries.append(("a new rate position", lambda: setattr(bar.queryValue(), "currentValue", 20)))
tries.append(("a new exit time", lambda: fields["Çıkış"].queryEditableText().setTextContents("11:11")))
for what, attempt in tries:
    attempt()
    time.sleep(0.2)
    check({name: read(fields[name]) for name in names} == before, f"{what}: the fields still read {before}")
heard = heard_during(toggle_info)
check(heard == ["Program bilgisi kapandı. Odak: Tarmuno, kalış ücreti hesaplayıcı"],
      f"their closing and the focus are announced: {heard}")

print("== a time typed over the bus is priced")
exit_field = fields["Çıkış"].queryEditableText()
heard = heard_during(lambda: exit_field.setTextContents("23:59"))
check(read(fields["Çıkış"]) == "23:59", "the exit time took the edit")
fee = read(fields["Ücret"])
check(fee.isdigit(), f"the fee is a number: {fee!r}")
check(heard == [f"Ücret {fee}"], f"the fee alone is announced, the typed time not: {heard}")

verdict()
