#!/usr/bin/python3
"""The window's cost of accessibility, each against the same window without it, in one run:

  first painted frame, with the AT-SPI bridge / without (NO_AT_BRIDGE=1)   (medians, interleaved)
  peak resident memory, with the bridge - without
  CPU ticks of an idle window in 10 s while an AT listens to every event
  the accessibility publisher's share of a frame with 1 MB of output streaming (solvane_bench)

Runs itself under a private Xvfb and session bus (dbus-run-session), on which the accessibility
bus and registry start at first use, as on a desktop; the preloaded probe of bench/startup times
the first frame. Usage: accessibility_ratios.py [--build DIR] [--runs N]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from private_xvfb import start_xvfb
from startup_ratios import first_frame

IDLE_SECONDS = 10
LISTENER = """
import pyatspi
pyatspi.Registry.registerEventListener(lambda event: None, "object:", "window:", "focus:")
print("listening", flush=True)
pyatspi.Registry.start()
"""


def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime


def idle_ticks(window, env, scratch):
    """Ticks an idle window spends in IDLE_SECONDS while a listener hears every event."""
    listener = subprocess.Popen(["/usr/bin/python3", "-c", LISTENER], env=env,
                                stdout=subprocess.PIPE, text=True)
    program = subprocess.Popen([window], env=dict(env, HOME=scratch), stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        listener.stdout.readline()
        time.sleep(3)  # drawn, registered on the bus, and settled
        before = cpu_ticks(program.pid)
        time.sleep(IDLE_SECONDS)
        return cpu_ticks(program.pid) - before
    finally:
        for process in (program, listener):
            process.terminate()
            process.wait()


def publish_microseconds(build):
    bench = subprocess.run([os.path.join(build, "bench", "solvane_bench"),
                            "--benchmark_filter=accessibility_publish", "--benchmark_color=false"],
                           capture_output=True, text=True, check=True)
    for line in bench.stdout.splitlines():
        if "accessibility publish," in line:  # after the reporter's colour reset
            return line[line.index("accessibility publish,"):]
    sys.exit("solvane_bench printed no publish figure:\n" + bench.stdout)


def measure(args):
    build = os.path.abspath(args.build)
    window = os.path.join(build, "AppDir", "usr", "bin", "solvane-gui")
    probe = os.path.join(build, "bench", "startup_first_frame_probe.so")
    for path in (window, probe):
        if not os.path.exists(path):
            sys.exit(f"missing {path}: build it first")
    scratch = tempfile.mkdtemp(prefix="accessibility-ratios.")
    try:
        env = dict(os.environ, HOME=scratch, TMPDIR=scratch)
        env.pop("NO_AT_BRIDGE", None)
        cases = {"with bridge": env, "without bridge": dict(env, NO_AT_BRIDGE="1")}
        out = os.path.join(scratch, "probe")
        first_frame([window], env, probe, out)  # the accessibility bus starts at first use
        frames = {name: [] for name in cases}
        peaks = {name: [] for name in cases}
        for _ in range(args.runs):
            for name, case_env in cases.items():
                ms, kib = first_frame([window], case_env, probe, out)
                frames[name].append(ms)
                peaks[name].append(kib)
        ticks = idle_ticks(window, env, scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    median = statistics.median
    for name in cases:
        print(f"{name:15} first frame {median(frames[name]):7.1f} ms   "
              f"peak RSS {median(peaks[name]) / 1024:6.1f} MB")
    print()
    ratio = median(frames["with bridge"]) / median(frames["without bridge"])
    extra_mb = (median(peaks["with bridge"]) - median(peaks["without bridge"])) / 1024
    print(f"first frame, with bridge / without:   {ratio:.3f}x (target <= 1.03x)")
    print(f"peak RSS, with bridge - without:      {extra_mb:+.1f} MB (target <= +4 MB)")
    print(f"idle CPU with an AT listening, {IDLE_SECONDS} s:  {ticks} ticks (target 0)")
    print(publish_microseconds(build))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--runs", type=int, default=15)
    args = parser.parse_args()
    if os.environ.get("ACCESSIBILITY_RATIOS_SESSION") != "1":
        server, display = start_xvfb()
        try:
            env = dict(os.environ, DISPLAY=display, ACCESSIBILITY_RATIOS_SESSION="1")
            status = subprocess.run(["dbus-run-session", "--", sys.executable] + sys.argv,
                                    env=env, stdin=subprocess.DEVNULL).returncode
        finally:
            server.kill()
            server.wait()
        sys.exit(status)
    measure(args)


if __name__ == "__main__":
    main()
