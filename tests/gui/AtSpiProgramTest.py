#!/usr/bin/python3
"""The program as a screen reader meets it over AT-SPI: its status bar
carries the status text, every gauge, picture and text field a name, the
Data Monitor status line and gauge names of their own, and the Log Mode
buttons come in the order they stand on the screen.

Run on a session bus of its own (dbus-run-session), under a display:
    AtSpiProgramTest.py path/to/tagmonitor
"""
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

NAMED_ROLES = {Atspi.Role.PROGRESS_BAR: "gauge", Atspi.Role.ICON: "picture", Atspi.Role.TEXT: "text field"}


def find_app(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def walk(node, found):
    role = node.get_role()
    found.append((role, node.get_name() or "", node))
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            walk(child, found)


def main():
    program = subprocess.Popen([sys.argv[1]])
    try:
        deadline = time.monotonic() + 30
        bars = []
        while time.monotonic() < deadline:
            app = find_app(program.pid)
            if app is not None:
                found = []
                walk(app, found)
                bars = [name for role, name, _ in found if role == Atspi.Role.STATUS_BAR]
                if any("No Reader Connected" in name for name in bars):
                    break
            time.sleep(0.5)
        else:
            print("no status bar reads \"No Reader Connected\"; status bars:", bars)
            return 1
        unnamed = [what for role, name, _ in found for r, what in NAMED_ROLES.items() if role == r and not name]
        if unnamed:
            print("without a name:", unnamed)
            return 1
        failures = []
        for role, name in ((Atspi.Role.TEXT, "Data Monitor status"), (Atspi.Role.PROGRESS_BAR, "Data Monitor progress")):
            count = sum(1 for r, n, _ in found if r == role and n == name)
            if count != 1:
                failures.append("%d %s named %r" % (count, role.value_nick, name))
        radios = [name for role, name, _ in found if role == Atspi.Role.RADIO_BUTTON]
        if radios != ["Continuous", "Outband"]:
            failures.append("Log Mode buttons read as %s" % radios)
        if failures:
            print("\n".join(failures))
            return 1
        print("status bar:", bars)
        return 0
    finally:
        program.terminate()
        try:
            program.wait(10)
        except subprocess.TimeoutExpired:
            program.kill()


if __name__ == "__main__":
    sys.exit(main())
