"""A system update through AT-SPI alone: "Update System" asks for authorization, the password
field is found by its role and the password typed by the AT-SPI registry's key synthesis, and
"Authorize" runs the update script through the real sudo (the test runs as root, whom sudo asks
for no password). The package managers are stand-ins: in a private mount namespace each manager
of the machine has a script mounted over it that only writes lines, and the test checks that
before anything runs. The output is a read-only multi-line text, read whole through the Text
interface, each piece that arrives announced as text-changed:insert, and what a cut removes from
its beginning (past 2 MB) announced as text-changed:delete, so that an AT following the events
holds the same text; the result dialog is read at the end."""
import os
import shutil
import subprocess
import sys

import pyatspi

from solvane_window import Window, press, run, states


MANAGERS = ("pacman", "apt", "dnf", "snap", "flatpak")
SEARCH_PATH = ("/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin:/snap/bin:"
               "/var/lib/snapd/snap/bin")
PRIVATE_MOUNTS = "SOLVANE_TEST_PRIVATE_MOUNTS"


FLOOD_BYTES = 1_100_000  # each of the two runs of apt: together past the output's limit


def stand_in_managers(directory, gate, flood_gate):
    """Mounts a stand-in over each package manager of the machine; checks that each one is it.
    Each run writes a line, another once `gate` exists, and a flood once `flood_gate` exists."""
    stand_in = os.path.join(directory, "stand-in-manager")
    with open(stand_in, "w") as script:
        script.write("#!/bin/bash\necho \"stand-in $(basename \"$0\") $*: first line\"\n"
                     "while [ ! -e %s ]; do sleep 0.05; done\necho 'second line \u2713'\n"
                     "while [ ! -e %s ]; do sleep 0.05; done\n"
                     "yes 'a line of the flood' | head -c %d\necho 'after the flood'\n"
                     % (gate, flood_gate, FLOOD_BYTES))
    os.chmod(stand_in, 0o755)
    found = [path for path in (shutil.which(name, path=SEARCH_PATH) for name in MANAGERS) if path]
    assert found, "no package manager to stand in for"
    for path in found:
        subprocess.run(["mount", "--bind", stand_in, os.path.realpath(path)], check=True)
        for name in (gate, flood_gate):
            open(name, "w").close()
        probe = subprocess.run([path, "--version"], capture_output=True, text=True, timeout=10)
        for name in (gate, flood_gate):
            os.unlink(name)
        assert probe.stdout.startswith("stand-in "), "%s is not the stand-in" % path


def test(appdir):
    if os.geteuid() != 0:
        print("the update runs sudo as root, which asks no password, and mounts stand-ins; this "
              "is not root", file=sys.stderr)
        sys.exit(1 if os.environ.get("CI") == "true" else 77)
    if os.environ.get(PRIVATE_MOUNTS) != "1":
        os.execvpe("unshare", ["unshare", "--mount", "--propagation", "private", sys.executable]
                   + sys.argv, dict(os.environ, **{PRIVATE_MOUNTS: "1"}))
    gate = os.path.join(os.environ.get("TMPDIR", "/tmp"), "solvane-a11y-gate-%d" % os.getpid())
    flood_gate = gate + "-flood"
    window = Window(appdir)
    stand_in_managers(window.tree, gate, flood_gate)
    inserted, deleted = [], []
    changes = {"object:text-changed:insert": inserted, "object:text-changed:delete": deleted}
    listener = lambda event: changes[event.type].append((event.detail2, event.any_data))
    pyatspi.Registry.registerEventListener(listener, *changes)
    try:
        press(window.wait_find(pyatspi.ROLE_PUSH_BUTTON, "Update System"))
        dialog = window.wait_find(pyatspi.ROLE_DIALOG, "Administrator Authorization")
        field = window.wait_find(pyatspi.ROLE_PASSWORD_TEXT, within=dialog)
        window.wait_for(lambda: pyatspi.STATE_FOCUSED in states(field), "the focus in the field")
        window.take_keyboard("solvane")
        pyatspi.Registry.generateKeyboardEvent(0, "any password", pyatspi.KEY_STRING)
        authorize = window.find(pyatspi.ROLE_PUSH_BUTTON, "Authorize", within=dialog)
        window.wait_for(lambda: pyatspi.STATE_SENSITIVE in states(authorize), "a typed password")
        press(authorize)
        output = window.wait_find(pyatspi.ROLE_TEXT, "Output")
        assert {pyatspi.STATE_MULTI_LINE, pyatspi.STATE_READ_ONLY} <= states(output)
        text = output.queryText()
        window.wait_for(lambda: ": first line\n" in text.getText(0, -1), "the first line")
        try:
            output.queryEditableText()
            raise AssertionError("the output is editable")
        except NotImplementedError:
            pass
        open(gate, "w").close()
        window.wait_for(lambda: "second line \u2713\n" in text.getText(0, -1), "the second line")
        whole = text.getText(0, -1)
        assert text.characterCount == len(whole), (text.characterCount, len(whole))
        line = text.getTextAtOffset(whole.index("second"), pyatspi.TEXT_BOUNDARY_LINE_START)
        assert line[0] == "second line \u2713\n", line
        window.wait_for(lambda: any("second line \u2713" in piece for _, piece in inserted),
                        "the insert event of the second line")
        assert not deleted, "text removed before the output reached its limit"

        # The runs wait for the flood gate: the text stands still, and from here on the events
        # alone must tell every change.
        before_flood = text.getText(0, -1)
        del inserted[:]
        open(flood_gate, "w").close()
        dialog = window.wait_find(pyatspi.ROLE_DIALOG, "Update Complete")
        window.wait_for(lambda: len(before_flood) + sum(n for n, _ in inserted) -
                        sum(n for n, _ in deleted) == text.characterCount,
                        "the events to add up to the output")
        assert deleted, "the cut output announced no removal"
        assert all(removed == len(piece) for removed, piece in deleted), "a removal's length"
        assert deleted[0][1].startswith(before_flood), "the first cut did not start at the top"
        whole = text.getText(0, -1)
        assert len(whole) <= 2_000_000 and whole.endswith("Update complete.\n"), len(whole)
        assert window.find(pyatspi.ROLE_LABEL, "Your system update finished successfully.",
                           within=dialog) is not None
    finally:
        pyatspi.Registry.deregisterEventListener(listener, *changes)
        for name in (gate, flood_gate):  # a window closes only once its operation has ended
            open(name, "w").close()
        assert window.close() == 0
        for name in (gate, flood_gate):
            os.unlink(name)


run(test)
