#!/usr/bin/python3
"""Start-up ratios, each against a reference measured in the same run (medians of interleaved runs).

  first painted frame of solvane-gui       vs  the bare SDL2 + OpenGL3 + ImGui window (bench/startup)
  peak resident memory of solvane-gui      vs  the bare window (as a difference, in MB)
  first painted frame of the payload image vs  solvane-gui started directly
  whole run of the console solvane         vs  bash running the detector script alone

Windows open on a private Xvfb; a preloaded probe notes the first buffer swap and ends the program
after its third frame. Each start waits for a settled machine: right after a program ends, freeing
its memory, removing its files and the X server's clean-up still run for several milliseconds, and
they would be timed as the next program's start. The console is also timed writing its script to a
tmpfs, where the flush to storage that it must do costs nothing: the difference between the two
ratios is what the storage's flush costs on this machine.
Usage: startup_ratios.py [--build DIR] [--appdir DIR] [--runs N]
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

SEARCH_PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
SETTLE_WINDOW_S = 0.3
SETTLE_CONSOLE_S = 0.03


def first_frame(command, env, probe, out):
    """Milliseconds from start to the first painted frame, and the peak RSS in KiB."""
    if os.path.exists(out):
        os.unlink(out)
    env = dict(env, LD_PRELOAD=probe, STARTUP_PROBE_OUT=out)
    time.sleep(SETTLE_WINDOW_S)
    started = time.time_ns()
    subprocess.run(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=120, check=False)
    try:
        with open(out) as result:
            frame_ns, peak_kib = (int(field) for field in result.read().split())
    except (OSError, ValueError):
        sys.exit(f"{command[0]} drew no frame")
    return (frame_ns - started) / 1e6, peak_kib


def whole_run(command, env, cwd):
    """Milliseconds from start to end. The wait blocks: a wait with a time limit polls at growing
    intervals (0.5, 1, 2, 4, 8 ms ...) and would round every run up to the next poll."""
    time.sleep(SETTLE_CONSOLE_S)
    started = time.perf_counter_ns()
    subprocess.run(command, env=env, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   check=False)
    return (time.perf_counter_ns() - started) / 1e6


def tmpfs_directory():
    """A private directory on /dev/shm when that is a tmpfs, else None."""
    with open("/proc/mounts") as mounts:
        if not any(line.split()[1:3] == ["/dev/shm", "tmpfs"] for line in mounts):
            return None
    return tempfile.mkdtemp(prefix="startup-ratios.", dir="/dev/shm")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--appdir", help="AppDir to measure (default: the build's)")
    parser.add_argument("--runs", type=int, default=15)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    appdir = os.path.abspath(args.appdir or os.path.join(build, "AppDir"))
    probe = os.path.join(build, "bench", "startup_first_frame_probe.so")
    windows = {
        "bare window": [os.path.join(build, "bench", "startup_bare_window")],
        "solvane-gui": [os.path.join(appdir, "usr", "bin", "solvane-gui")],
        "payload image": [os.path.join(appdir, "usr", "share", "solvane", "payload",
                                       "Solvane-x86_64.AppImage")],
    }
    for command in list(windows.values()) + [[probe]]:
        if not os.path.exists(command[0]):
            sys.exit(f"missing {command[0]}: build it first")

    scratch = tempfile.mkdtemp(prefix="startup-ratios.")
    in_memory = tmpfs_directory()
    server, display = start_xvfb()
    try:
        env = {"PATH": os.environ.get("PATH", SEARCH_PATH), "DISPLAY": display, "HOME": scratch,
               "TMPDIR": scratch, "DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent"}
        out = os.path.join(scratch, "probe")
        frames = {name: [] for name in windows}
        peaks = {name: [] for name in windows}
        for _ in range(args.runs):
            for name, command in windows.items():
                ms, kib = first_frame(command, env, probe, out)
                frames[name].append(ms)
                peaks[name].append(kib)

        solvane = os.path.join(appdir, "usr", "bin", "solvane")
        detector = os.path.join(appdir, "scripts", "detect-package-managers.sh")
        console = {"solvane": ([solvane], dict(env, SOLVANE_SCRIPT_OUTPUT=os.path.join(
                       scratch, "update.sh"))),
                   "bash detector": ([shutil.which("bash", path=SEARCH_PATH), detector],
                                     {"PATH": SEARCH_PATH, "LC_ALL": "C"})}
        if in_memory:
            console["solvane, tmpfs"] = ([solvane], dict(env, SOLVANE_SCRIPT_OUTPUT=os.path.join(
                in_memory, "update.sh")))
        console_times = {name: [] for name in console}
        for _ in range(args.runs * 4):
            for name, (command, command_env) in console.items():
                console_times[name].append(whole_run(command, command_env, scratch))
    finally:
        server.kill()
        server.wait()
        shutil.rmtree(scratch, ignore_errors=True)
        if in_memory:
            shutil.rmtree(in_memory, ignore_errors=True)

    median = statistics.median
    for name in windows:
        print(f"{name:16} first frame {median(frames[name]):7.1f} ms   "
              f"peak RSS {median(peaks[name]) / 1024:6.1f} MB")
    for name in console:
        print(f"{name:16} whole run   {median(console_times[name]):7.1f} ms")
    print()
    gui, bare, image = (median(frames[n]) for n in ("solvane-gui", "bare window", "payload image"))
    extra_mb = (median(peaks["solvane-gui"]) - median(peaks["bare window"])) / 1024
    console_ratio = median(console_times["solvane"]) / median(console_times["bash detector"])
    print(f"first frame, solvane-gui / bare window:   {gui / bare:.2f}x  (target <= 1.15x)")
    print(f"peak RSS, solvane-gui - bare window:      {extra_mb:+.1f} MB (target <= +12 MB)")
    print(f"first frame, payload image / solvane-gui: {image / gui:.2f}x  (target <= 1.15x)")
    print(f"console, solvane / bash detector:         {console_ratio:.2f}x  (target <= 1.8x)")
    if in_memory:
        tmpfs_ratio = median(console_times["solvane, tmpfs"]) / median(console_times["bash detector"])
        print(f"  the same with the script on a tmpfs:    {tmpfs_ratio:.2f}x  (no flush to storage)")


if __name__ == "__main__":
    main()
