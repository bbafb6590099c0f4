"""Generating the update script through AT-SPI alone: "Generate Script" is found by role and name
and pressed through its action; the "Script Ready" dialog is announced modal, takes the focus to
its button, and its message is read; its button, pressed the same way, closes it."""
import pyatspi

from solvane_window import Window, press, run, states


def test(appdir):
    window = Window(appdir)
    try:
        press(window.wait_find(pyatspi.ROLE_PUSH_BUTTON, "Generate Script"))
        dialog = window.wait_find(pyatspi.ROLE_DIALOG, "Script Ready")
        assert pyatspi.STATE_MODAL in states(dialog)
        message = window.find(pyatspi.ROLE_LABEL,
                              "Your update script was generated successfully and is ready to "
                              "use.", within=dialog)
        assert message is not None, [child.name for child in dialog]
        done = window.find(pyatspi.ROLE_PUSH_BUTTON, "Done", within=dialog)
        assert done is not None
        window.wait_for(lambda: pyatspi.STATE_FOCUSED in states(done), "the focus on \"Done\"")
        press(done)
        window.wait_for(lambda: window.find(pyatspi.ROLE_DIALOG) is None, "the dialog to close")
    finally:
        assert window.close() == 0


run(test)
