"""The keyboard focus is the accessible focus: grab_focus moves it (FOCUSED state and a focus
event), a Tab synthesised by the AT-SPI registry moves it on as a Tab key does, and a Space
synthesised the same way activates the focused button."""

import pyatspi

from solvane_window import Window, run, states


def key(keysym):
    pyatspi.Registry.generateKeyboardEvent(keysym, None, pyatspi.KEY_SYM)


def test(appdir):
    window = Window(appdir)
    focus_events = []
    listener = lambda event: focus_events.append(event.source.name) if event.detail1 else None
    pyatspi.Registry.registerEventListener(listener, "object:state-changed:focused")
    try:
        update = window.wait_find(pyatspi.ROLE_PUSH_BUTTON, "Update System")
        badge = window.find(pyatspi.ROLE_PUSH_BUTTON, "License & Notices")
        assert pyatspi.STATE_FOCUSED not in states(update)
        assert update.queryComponent().grabFocus()
        window.wait_for(lambda: pyatspi.STATE_FOCUSED in states(update), "the focus on the button")
        window.wait_for(lambda: "Update System" in focus_events, "a focus event")

        # The registry's keys reach the window that has the keyboard, as a desktop gives it.
        window.take_keyboard("solvane")
        key(0xff09)  # Tab
        window.wait_for(lambda: pyatspi.STATE_FOCUSED in states(badge), "the focus moved on")
        assert pyatspi.STATE_FOCUSED not in states(update)
        key(0x20)  # Space
        dialog = window.wait_find(pyatspi.ROLE_DIALOG, "Message")
        notice = window.find(pyatspi.ROLE_LABEL, within=dialog)
        assert notice.name.startswith("Solvane "), notice.name
    finally:
        pyatspi.Registry.deregisterEventListener(listener, "object:state-changed:focused")
        assert window.close() == 0


run(test)
