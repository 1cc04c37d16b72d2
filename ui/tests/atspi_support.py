"""What the AT-SPI checks share: one line per check, and the program as the
accessibility bus shows it."""
import sys
import time

import pyatspi

failures = 0


def check(ok, what):
    global failures
    print(("   ok: " if ok else "   FAILED: ") + what)
    if not ok:
        failures += 1


def program():
    """The running program's application object, once it has a window."""
    for _ in range(100):
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == "Tarmuno" and app.childCount:
                return app
        time.sleep(0.1)
    sys.exit("the program never reached the accessibility bus")


def verdict():
    sys.exit(1 if failures else 0)
