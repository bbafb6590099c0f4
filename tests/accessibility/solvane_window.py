"""The window program under test, reached through AT-SPI alone (pyatspi), as a screen reader
reaches it. Every wait polls the accessibility tree, pumping GLib's main context so that event
listeners run, and gives up as soon as the program has exited."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import pyatspi
from gi.repository import GLib

PATIENCE = 60.0  # seconds; a passing test waits only as long as it must

# A backend that writes an empty update script, as the real one would write one.
QUIET_BACKEND = "#!/bin/sh\nprintf '#!/bin/bash\\n' > \"$SOLVANE_SCRIPT_OUTPUT\"\n"


class Window:
    """A copy of the window program with a stand-in backend, in a private home."""

    def __init__(self, appdir, program="solvane-gui", backend=QUIET_BACKEND, environment=None,
                 accessible=True):
        self.tree = tempfile.mkdtemp(prefix="solvane-a11y-")
        self.home = os.path.join(self.tree, "home")
        for sub in ("usr/bin", "usr/lib/solvane", "scripts", "home"):
            os.makedirs(os.path.join(self.tree, sub))
        for name in (program, "solvane-askpass"):
            shutil.copy2(os.path.join(appdir, "usr/bin", name), os.path.join(self.tree, "usr/bin"))
        shutil.copy2(os.path.join(appdir, "usr/lib/solvane/libsolvane-accessibility.so"),
                     os.path.join(self.tree, "usr/lib/solvane"))
        shutil.copy2(os.path.join(appdir, "scripts/detect-package-managers.sh"),
                     os.path.join(self.tree, "scripts"))
        backend_path = os.path.join(self.tree, "usr/bin/solvane")
        with open(backend_path, "w") as out:
            out.write(backend)
        os.chmod(backend_path, 0o755)
        env = dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=self.home + "/config",
                   XDG_DATA_HOME=self.home + "/data")
        for name, value in (environment or {}).items():
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value
        self.log_path = os.path.join(self.tree, "output.log")
        self.log = open(self.log_path, "w")
        self.process = subprocess.Popen([os.path.join(self.tree, "usr/bin", program)], env=env,
                                        stdin=subprocess.DEVNULL, stdout=self.log,
                                        stderr=subprocess.STDOUT)
        if accessible:
            self.app = self.wait_for(self._find_application, "the application on the AT-SPI bus")

    def _find_application(self):
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and app.get_process_id() == self.process.pid:
                return app
        return None

    def output(self):
        with open(self.log_path) as log:
            return log.read()

    def wait_for(self, condition, what, timeout=PATIENCE):
        """condition()'s first true value; fails once the program has exited or time is up."""
        deadline = time.monotonic() + timeout
        context = GLib.MainContext.default()
        while True:
            exited = self.process.poll() is not None
            while context.iteration(False):
                pass
            value = condition()
            if value:
                return value
            if exited or time.monotonic() > deadline:
                state = ("exited with %s" % self.process.returncode) if exited else "still runs"
                raise AssertionError("gave up waiting for %s: the program %s; it wrote:\n%s" %
                                     (what, state, self.output()))
            time.sleep(0.05)

    def find(self, role, name=None, within=None):
        """The first showing object of `role` (named `name`) in the tree, or None."""
        def matches(node):
            return (node is not None and node.getRole() == role and
                    (name is None or node.name == name))
        try:
            return pyatspi.findDescendant(within or self.app, matches)
        except Exception:  # an object that went away while the tree was walked
            return None

    def wait_find(self, role, name=None, within=None):
        return self.wait_for(lambda: self.find(role, name, within), "%s %r" % (role, name))

    def take_keyboard(self, window_class):
        """Gives the window the keyboard, as a desktop does for the window in front: keys the
        AT-SPI registry or xdotool synthesise then go to it. Windows that SDL makes and destroys
        while it starts are passed over."""
        def focused():
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--classname",
                                    "^%s$" % window_class], capture_output=True, text=True)
            windows = found.stdout.split()
            return bool(windows) and subprocess.run(
                ["xdotool", "windowfocus", "--sync", windows[-1]], stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL).returncode == 0
        self.wait_for(focused, "the keyboard for the window")

    def close(self):
        """Ends the program as a session's end does; returns its exit status."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        try:
            status = self.process.wait(PATIENCE)
        finally:
            self.log.close()
            shutil.rmtree(self.tree, ignore_errors=True)
        return status


def states(node):
    return set(node.getState().getStates())


def press(node):
    """Carries out the node's one action, as a screen reader's activation does."""
    action = node.queryAction()
    assert action.nActions == 1, "%r has %d actions" % (node.name, action.nActions)
    assert action.doAction(0), "%r refused its action" % node.name


def run(test):
    """Runs `test(appdir)`; the process's exit status tells ctest how it went."""
    test(sys.argv[1])
