"""The authorization dialog through AT-SPI, with an AT listening to every event: the dialog is
announced with its title and message, the password field is a PASSWORD_TEXT with no Text and no
EditableText, a password typed by the AT-SPI registry's key synthesis reaches it ("Authorize"
turns SENSITIVE), and once the dialog is cancelled no copy of the password is left anywhere in the
window's memory. While it is in the field, the same scan finds it: the scan can see it."""
import os
import subprocess

import pyatspi

from solvane_window import Window, press, run, states

EVERY_EVENT = ["object:", "window:", "focus:", "document:", "mouse:", "terminal:"]


def test(appdir):
    window = Window(appdir, program="orvik-setup-utility")
    heard = []
    listener = lambda event: heard.append(event.type)
    pyatspi.Registry.registerEventListener(listener, *EVERY_EVENT)
    scan = subprocess.Popen([os.path.join(os.path.dirname(os.path.abspath(appdir)), "tests/bin/secret_scan"),
                             str(window.process.pid)], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, text=True)

    def copies():
        scan.stdin.write("scan\n")
        scan.stdin.flush()
        count = int(scan.stdout.readline())
        places = []
        while (line := scan.stdout.readline().strip()):
            places.append(line)
        return count, places

    try:
        password = scan.stdout.readline().strip()
        assert len(password) == 24
        press(window.wait_find(pyatspi.ROLE_PUSH_BUTTON, "Yes, Set Up"))
        dialog = window.wait_find(pyatspi.ROLE_DIALOG, "Administrator Authorization")
        assert pyatspi.STATE_MODAL in states(dialog)
        assert window.find(pyatspi.ROLE_LABEL, "Enter your password to install Solvane:",
                           within=dialog) is not None
        field = window.wait_find(pyatspi.ROLE_PASSWORD_TEXT, "Password", within=dialog)
        for interface in (field.queryText, field.queryEditableText):
            try:
                interface()
                raise AssertionError("the password field offers %s" % interface.__name__)
            except NotImplementedError:
                pass
        authorize = window.find(pyatspi.ROLE_PUSH_BUTTON, "Authorize", within=dialog)
        assert pyatspi.STATE_SENSITIVE not in states(authorize)
        window.wait_for(lambda: pyatspi.STATE_FOCUSED in states(field), "the focus in the field")

        window.take_keyboard("orvik-setup-utility")
        pyatspi.Registry.generateKeyboardEvent(0, password, pyatspi.KEY_STRING)
        window.wait_for(lambda: pyatspi.STATE_SENSITIVE in states(authorize),
                        "\"Authorize\" to take the typed password")
        window.wait_for(lambda: copies()[0] > 0, "the typed password in the window's memory")

        press(window.find(pyatspi.ROLE_PUSH_BUTTON, "Cancel", within=dialog))
        window.wait_for(lambda: window.find(pyatspi.ROLE_DIALOG) is None, "the dialog to close")
        count, places = copies()
        assert count == 0, "%d copies of the password remain:\n%s" % (count, "\n".join(places))
        assert heard, "the listener heard nothing"
    finally:
        pyatspi.Registry.deregisterEventListener(listener, *EVERY_EVENT)
        scan.stdin.close()
        scan.wait()
        assert window.close() == 0


run(test)
