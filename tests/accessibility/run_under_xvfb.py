#!/usr/bin/python3
"""Runs one accessibility test script the way a desktop session would: a private Xvfb, DISPLAY
exported, then a private session bus (dbus-run-session), on which D-Bus activation starts the
accessibility bus and the AT-SPI registry when the window first asks for them; they end with the
session. Usage: run_under_xvfb.py TEST_SCRIPT APPDIR [ARGS...]

Exits 77 (skipped) when pyatspi, Xvfb or dbus-run-session is missing, except under CI=true, where
that is a failure."""
import os
import shutil
import subprocess
import sys

SKIPPED = 77


def missing():
    try:
        import pyatspi  # noqa: F401
    except ImportError:
        return "pyatspi (python3-pyatspi) is missing"
    for tool in ("Xvfb", "dbus-run-session", "xdotool"):
        if shutil.which(tool) is None:
            return tool + " is missing"
    return None


def start_xvfb():
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        # As the window tests' server: the abstract socket alone keeps display numbers apart
        # without lock files, and no reset when the last client leaves (which drops clients that
        # are connecting then).
        ["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-nolisten", "unix",
         "-noreset", "-screen", "0", "1024x768x24"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as reader:
        number = reader.readline().strip()
    if not number:
        server.kill()
        sys.exit("Xvfb did not start")
    return server, ":" + number


def main():
    why = missing()
    if why:
        print(why, file=sys.stderr)
        sys.exit(1 if os.environ.get("CI") == "true" else SKIPPED)
    server, display = start_xvfb()
    environment = dict(os.environ, DISPLAY=display)
    for name in ("DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "NO_AT_BRIDGE"):
        environment.pop(name, None)
    try:
        test = subprocess.run(["dbus-run-session", "--", "/usr/bin/python3"] + sys.argv[1:],
                              env=environment, stdin=subprocess.DEVNULL)
    finally:
        server.terminate()
        server.wait()
    sys.exit(test.returncode)


if __name__ == "__main__":
    main()
