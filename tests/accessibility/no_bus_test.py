"""The window without accessibility: with no session bus at all, a dead one, a bus without the
accessibility services, or NO_AT_BRIDGE=1, it starts, generates the update script at keys sent by
xdotool, exits 0 at a termination signal, and leaves no process behind (no bus or accessibility
service started for it outlives it: this script is a subreaper, so whatever the window starts
that outlives it becomes its child)."""
import ctypes
import os
import subprocess
import tempfile

from solvane_window import Window, run

PR_SET_CHILD_SUBREAPER = 36

BUS_WITHOUT_SERVICES = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def children(own=()):
    """This process's live children, apart from `own`, those the test itself runs."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == os.getpid() and fields[0] != "Z" and int(entry) not in own:
            with open("/proc/%s/cmdline" % entry, "rb") as cmdline:
                found.append(cmdline.read().replace(b"\0", b" ").decode())
    return found


def generate_by_keys(window):
    window.take_keyboard("solvane")
    marker = os.path.join(window.tree, "generated")
    # Tab to the menu, Tab to "Generate Script", Space.
    for key in ("Tab", "Tab", "space"):
        subprocess.run(["xdotool", "key", key], check=True)
    window.wait_for(lambda: os.path.exists(marker), "the script generated at the keys")


def one_case(appdir, name, environment, own=()):
    backend = ("#!/bin/sh\nprintf '#!/bin/bash\\n' > \"$SOLVANE_SCRIPT_OUTPUT\"\n"
               ": > \"$(dirname \"$0\")/../../generated\"\n")
    window = Window(appdir, backend=backend, environment=environment, accessible=False)
    try:
        generate_by_keys(window)
    finally:
        status = window.close()
    assert status == 0, "%s: the window exited with %s" % (name, status)
    left = children(own)
    assert not left, "%s: processes outlived the window: %s" % (name, left)


def test(appdir):
    libc = ctypes.CDLL(None, use_errno=True)
    assert libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0
    no_bus = {"DBUS_SESSION_BUS_ADDRESS": None, "AT_SPI_BUS_ADDRESS": None,
              "XDG_RUNTIME_DIR": None}
    one_case(appdir, "no bus", dict(no_bus, NO_AT_BRIDGE="1"))
    one_case(appdir, "no bus", no_bus)
    one_case(appdir, "a dead bus", dict(no_bus, DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent"))
    one_case(appdir, "NO_AT_BRIDGE=1", {"NO_AT_BRIDGE": "1"})
    with tempfile.NamedTemporaryFile("w", suffix=".conf") as config:
        config.write(BUS_WITHOUT_SERVICES)
        config.flush()
        bus = subprocess.Popen(["dbus-daemon", "--config-file", config.name, "--print-address",
                                "--nofork"], stdout=subprocess.PIPE, text=True)
        try:
            address = bus.stdout.readline().strip()
            one_case(appdir, "a bus without accessibility",
                     dict(no_bus, DBUS_SESSION_BUS_ADDRESS=address), own=(bus.pid,))
        finally:
            bus.terminate()
            bus.wait()


run(test)
