"""While an operation runs the frame is BUSY and the buttons that would start another are not
SENSITIVE; both change back, with state-change events, once it has ended."""
import os

import pyatspi

from solvane_window import Window, press, run, states


def test(appdir):
    gate = os.path.join(os.environ.get("TMPDIR", "/tmp"), "solvane-a11y-gate-%d" % os.getpid())
    backend = ("#!/bin/sh\nwhile [ ! -e %s ]; do sleep 0.05; done\n"
               "printf '#!/bin/bash\\n' > \"$SOLVANE_SCRIPT_OUTPUT\"\n" % gate)
    window = Window(appdir, backend=backend)
    busy_events = []
    listener = lambda event: busy_events.append((event.source.getRole(), event.detail1))
    pyatspi.Registry.registerEventListener(listener, "object:state-changed:busy")
    try:
        frame = window.wait_find(pyatspi.ROLE_FRAME, "Solvane")
        generate = window.wait_find(pyatspi.ROLE_PUSH_BUTTON, "Generate Script")
        press(generate)
        window.wait_for(lambda: pyatspi.STATE_BUSY in states(frame), "a busy frame")
        for name in ("Generate Script", "Update System", "System Info"):
            button = window.find(pyatspi.ROLE_PUSH_BUTTON, name)
            window.wait_for(lambda: pyatspi.STATE_SENSITIVE not in states(button),
                            "%r to turn insensitive" % name)
            assert pyatspi.STATE_FOCUSABLE not in states(button), name
        assert pyatspi.STATE_BUSY in states(frame)
        open(gate, "w").close()
        window.wait_find(pyatspi.ROLE_DIALOG, "Script Ready")
        assert pyatspi.STATE_BUSY not in states(frame)
        assert pyatspi.STATE_SENSITIVE in states(generate)
        window.wait_for(lambda: (pyatspi.ROLE_FRAME, 0) in busy_events, "the end of BUSY")
        assert busy_events[0] == (pyatspi.ROLE_FRAME, 1), busy_events
    finally:
        pyatspi.Registry.deregisterEventListener(listener, "object:state-changed:busy")
        open(gate, "w").close()  # a window closes only once its operation has ended
        assert window.close() == 0
        os.unlink(gate)


run(test)
