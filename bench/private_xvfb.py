"""A private Xvfb for the benchmark scripts: it picks a free display itself (-displayfd) and does
not reset when its last client leaves, so a program still connecting is never dropped."""
import os
import subprocess
import sys


def start_xvfb():
    """The server and its display name."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-noreset", "-nolisten",
                               "tcp", "-screen", "0", "1280x1024x24"],
                              pass_fds=[write_end], stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        display = pipe.readline().strip()
    if not display:
        server.kill()
        sys.exit("Xvfb did not start")
    return server, ":" + display
