"""The installed window's tree as a screen reader reads it: the application with its toolkit, the
frame named after the window, and every control of the main view with its role, name and
states."""
import pyatspi

from solvane_window import Window, run, states

MAIN_VIEW = [
    # (role, name, parent's role)
    (pyatspi.ROLE_FRAME, "Solvane", pyatspi.ROLE_APPLICATION),
    (pyatspi.ROLE_MENU_BAR, "", pyatspi.ROLE_FRAME),
    (pyatspi.ROLE_MENU, "Settings", pyatspi.ROLE_MENU_BAR),
    (pyatspi.ROLE_PUSH_BUTTON, "Generate Script", pyatspi.ROLE_FRAME),
    (pyatspi.ROLE_PUSH_BUTTON, "Update System", pyatspi.ROLE_FRAME),
    (pyatspi.ROLE_PUSH_BUTTON, "License & Notices", pyatspi.ROLE_FRAME),
    (pyatspi.ROLE_LABEL, None, pyatspi.ROLE_FRAME),  # the credit row
    (pyatspi.ROLE_PUSH_BUTTON, "System Info", pyatspi.ROLE_FRAME),
]


def test(appdir):
    window = Window(appdir)
    try:
        app = window.app
        assert app.name == "Solvane", app.name
        assert app.toolkitName == "Solvane" and app.toolkitVersion, (app.toolkitName,
                                                                     app.toolkitVersion)
        frame = window.wait_find(pyatspi.ROLE_FRAME, "Solvane")
        window.wait_find(pyatspi.ROLE_PUSH_BUTTON, "System Info")
        for role, name, parent_role in MAIN_VIEW:
            node = window.find(role, name) if name is not None else window.find(role)
            assert node is not None, "no %s %r" % (role, name)
            assert node.parent.getRole() == parent_role, "%r lies in a %s" % (name, node.parent)
            extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            assert extents.width > 0 and extents.height > 0, "%r has no area" % name
            if role == pyatspi.ROLE_PUSH_BUTTON:
                assert {pyatspi.STATE_SENSITIVE, pyatspi.STATE_FOCUSABLE} <= states(node), name
                assert node.queryAction().getName(0) == "click"
        credit = window.find(pyatspi.ROLE_LABEL)
        assert credit.name.startswith("Created by Merrow"), credit.name
        # The buttons lie within the frame, which lies on the screen.
        outer = frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        inner = window.find(pyatspi.ROLE_PUSH_BUTTON, "Generate Script").queryComponent() \
            .getExtents(pyatspi.DESKTOP_COORDS)
        assert outer.x <= inner.x and inner.x + inner.width <= outer.x + outer.width, (outer,
                                                                                       inner)
        assert pyatspi.STATE_BUSY not in states(frame)
    finally:
        assert window.close() == 0


run(test)
