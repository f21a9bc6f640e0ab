#!/usr/bin/python3
"""The program itself, ended by SIGTERM while its overwrite question is on
the screen: it ends within two seconds with status 0, and the old file is
untouched. "Save Preset" is pressed over AT-SPI, the name typed into the
file chooser with xdotool.

Run on a session bus of its own (dbus-run-session), under a display:
    BoxSignalProgramTest.py path/to/tagmonitor
"""
import os
import subprocess
import sys
import tempfile
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

TITLE = "^Save Configuration Data$"
OLD = b"Value_STARTUP=7\r\nComment=kept\r\n"


def find(node, role, name):
    if node.get_role() == role and node.get_name() == name:
        return node
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        hit = find(child, role, name) if child is not None else None
        if hit is not None:
            return hit
    return None


def visible_windows(pid):
    result = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", TITLE],
                            capture_output=True, text=True)
    return set(result.stdout.split())


def wait_for(what, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = what()
        if value:
            return value
        time.sleep(0.1)
    return None


def main():
    work = tempfile.mkdtemp()
    preset = os.path.join(work, "preset.txt")
    with open(preset, "wb") as f:
        f.write(OLD)
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
    program = subprocess.Popen([os.path.abspath(sys.argv[1])], cwd=work, env=env)
    try:
        def button():
            desktop = Atspi.get_desktop(0)
            for i in range(desktop.get_child_count()):
                app = desktop.get_child_at_index(i)
                if app is not None and app.get_process_id() == program.pid:
                    return find(app, Atspi.Role.PUSH_BUTTON, "Save Preset")
            return None

        save = wait_for(button, 30)
        if save is None:
            print("FAIL: no \"Save Preset\" button over AT-SPI")
            return 1
        save.do_action(0)
        chooser = wait_for(lambda: visible_windows(program.pid), 15)
        if not chooser:
            print("FAIL: no file chooser")
            return 1
        subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+a"], check=True)
        subprocess.run(["xdotool", "type", "--delay", "20", "preset.txt"], check=True)
        subprocess.run(["xdotool", "key", "Return"], check=True)
        # The question is a window of its own once the chooser has gone.
        question = wait_for(lambda: visible_windows(program.pid) - chooser, 15)
        if not question:
            print("FAIL: no overwrite question")
            return 1
        sent = time.monotonic()
        program.terminate()
        try:
            status = program.wait(2.5)
        except subprocess.TimeoutExpired:
            print("FAIL: still running 2.5 s after SIGTERM with the question open")
            return 1
        took = time.monotonic() - sent
        if status != 0:
            print("FAIL: exit status", status)
            return 1
        if took > 2.0:
            print("FAIL: ended %.1f s after SIGTERM" % took)
            return 1
        with open(preset, "rb") as f:
            if f.read() != OLD:
                print("FAIL: the old preset changed")
                return 1
        print("ended %.2f s after SIGTERM, status 0, old preset kept" % took)
        return 0
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()
        subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    sys.exit(main())
