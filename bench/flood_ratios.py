#!/usr/bin/python3
"""The real window during a flood of output, each figure against a reference from the same run.

  streaming: a stand-in Flatpak prints MIB MiB of package-manager output into the window's
             Update; its time from first to last byte  vs  a plain reader that reads a pipe
             of the same capacity 4096 bytes at a time (cat | dd bs=4096)
  frames:    the window's frames while that output floods in  vs  the frames of the bare
             SDL2 + OpenGL3 + ImGui window (bench/startup): the median time a frame takes (from
             the previous painted frame, or from the end of a wait in between, to its own), and
             the median CPU time of the drawing thread per frame; and the same window's frames
             once the flood is over, its output full and nothing new coming in

Runs as root: in a private mount namespace the real package managers are hidden behind an overlay
and the stand-in is the only one the window finds; nothing outside the namespace changes. The
windows open on a private Xvfb; a preloaded probe notes each painted frame.
Usage: flood_ratios.py [--build DIR] [--mib N] [--runs N]
"""
import argparse
import fcntl
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from private_xvfb import start_xvfb

SEARCH_PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
MANAGERS = ("pacman", "apt", "dnf", "snap", "flatpak")
UPDATE_BUTTON = (300, 170)  # "Update System" in the main view, in window coordinates
BARE_WINDOW_SECONDS = 3
QUIET_MOVES = 40
PATIENCE_S = 120
OUTPUT_PIPE_CAPACITY = 1 << 20  # what the window asks for its children's output pipes


def run(*command, **options):
    subprocess.run(command, check=True, **options)


def hide_real_managers(work):
    """Only the stand-in, in a private /usr/local/sbin, is found along the search path."""
    for directory in ("upper", "overlay-work"):
        os.mkdir(os.path.join(work, directory))
    run("mount", "-t", "overlay", "overlay", "-o",
        f"lowerdir=/usr/bin,upperdir={work}/upper,workdir={work}/overlay-work", "/usr/bin")
    run("mount", "-t", "tmpfs", "-o", "mode=0755", "tmpfs", "/usr/local/sbin")
    for name in MANAGERS:
        if os.path.lexists(f"/usr/bin/{name}"):
            os.unlink(f"/usr/bin/{name}")
        found = shutil.which(name, path=SEARCH_PATH)
        if found:
            sys.exit(f"a real {name} at {found} would take part in the update")


def write_stand_in(work, flood):
    """A Flatpak that notes when it starts and ends printing the flood."""
    stand_in = "/usr/local/sbin/flatpak"
    with open(stand_in, "w") as script:
        script.write("#!/bin/bash\n"
                     f"echo \"$EPOCHREALTIME\" >{work}/flood-start\n"
                     f"/usr/bin/cat {flood}\n"
                     f"echo \"$EPOCHREALTIME\" >{work}/flood-end\n")
    os.chmod(stand_in, 0o755)


def wait_for(condition, program, what):
    """Polls `condition` until it holds; gives up when `program` has ended or after a while."""
    deadline = time.monotonic() + PATIENCE_S
    while not condition():
        if program.poll() is not None:
            sys.exit(f"the window ended (status {program.returncode}) before {what}")
        if time.monotonic() > deadline:
            program.kill()
            sys.exit(f"no {what} within {PATIENCE_S} s")
        time.sleep(0.05)


def read_frames(path):
    with open(path) as frames:
        return [tuple(int(field) for field in line.split()) for line in frames]


def frame_figures(frames):
    """Median milliseconds that a frame takes, of the drawing thread's CPU per frame, and between
    painted frames."""
    median = statistics.median
    return (median(frame / 1e6 for _, frame, _ in frames),
            median(cpu / 1e6 for _, _, cpu in frames),
            median((b[0] - a[0]) / 1e6 for a, b in zip(frames, frames[1:])))


def ended(program):
    program.send_signal(15)
    try:
        program.wait(timeout=PATIENCE_S)
    except subprocess.TimeoutExpired:
        program.kill()
        sys.exit("the window did not close")


def flood_in_window(gui, env, work):
    """One Update in the real window: the flood's seconds and the frames painted meanwhile."""
    for name in ("flood-start", "flood-end", "frames"):
        if os.path.exists(os.path.join(work, name)):
            os.unlink(os.path.join(work, name))
    window = subprocess.Popen([gui], env=dict(env, FRAME_PROBE_OUT=f"{work}/frames"),
                              cwd=env["HOME"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    found = []

    def window_shown():
        search = subprocess.run(["xdotool", "search", "--onlyvisible", "--classname", "solvane"],
                                env=env, capture_output=True, text=True, check=False)
        found[:] = search.stdout.split()
        return bool(found)

    wait_for(window_shown, window, "a window")
    time.sleep(1)  # the main view drawn and settled
    run("xdotool", "mousemove", "--window", found[0], *map(str, UPDATE_BUTTON), "click", "1",
        env=env)
    wait_for(lambda: os.path.exists(f"{work}/flood-end"), window, "the end of the flood")
    time.sleep(0.5)
    # Frames of the same window with its output full and nothing coming in: the pointer moving
    # over it, behind the dialog that reports the end of the Update.
    quiet_from = time.time_ns()
    for step in range(QUIET_MOVES):
        run("xdotool", "mousemove", "--window", found[0], str(100 + 5 * step), "300", env=env)
        time.sleep(0.02)
    quiet_to = time.time_ns()
    ended(window)
    with open(f"{work}/flood-start") as start, open(f"{work}/flood-end") as end:
        first, last = float(start.read()) * 1e9, float(end.read()) * 1e9
    frames = read_frames(f"{work}/frames")
    flood_frames = [frame for frame in frames if first <= frame[0] <= last]
    quiet_frames = [frame for frame in frames if quiet_from <= frame[0] <= quiet_to]
    if len(flood_frames) < 10 or len(quiet_frames) < 10:
        sys.exit(f"only {len(flood_frames)} frames during the flood and {len(quiet_frames)} "
                 "after it: did the click start the Update, or is --mib too small?")
    return (last - first) / 1e9, flood_frames, quiet_frames


def bare_window_frames(bare, env, work):
    window = subprocess.Popen([bare], env=dict(env, FRAME_PROBE_OUT=f"{work}/bare-frames"),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(BARE_WINDOW_SECONDS)
    ended(window)
    frames = read_frames(f"{work}/bare-frames")
    return frames[len(frames) // 4:]  # past the start-up


def plain_reader_seconds(flood):
    """cat | dd bs=4096, through a pipe as large as the one the window gives its children."""
    read_end, write_end = os.pipe()
    fcntl.fcntl(read_end, fcntl.F_SETPIPE_SZ, OUTPUT_PIPE_CAPACITY)
    started = time.perf_counter()
    writer = subprocess.Popen(["/usr/bin/cat", flood], stdout=write_end)
    reader = subprocess.Popen(["dd", "of=/dev/null", "bs=4096", "status=none"], stdin=read_end)
    os.close(read_end)
    os.close(write_end)
    if writer.wait() != 0 or reader.wait() != 0:
        sys.exit("the plain reader's cat | dd failed")
    return time.perf_counter() - started


def measure(args):
    build = os.path.abspath(args.build)
    gui = os.path.join(build, "AppDir", "usr", "bin", "solvane-gui")
    bare = os.path.join(build, "bench", "startup_bare_window")
    probe = os.path.join(build, "bench", "window_frame_probe.so")
    flood_text = os.path.join(build, "bench", "bench_flood_text")
    for path in (gui, bare, probe, flood_text):
        if not os.path.exists(path):
            sys.exit(f"missing {path}: build it first")

    work = tempfile.mkdtemp(prefix="flood-ratios.")
    try:
        run("mount", "-t", "tmpfs", "-o", f"size={args.mib + 64}m,mode=0755", "tmpfs", work)
        measure_in(args, work, gui, bare, probe, flood_text)
    finally:
        subprocess.run(["umount", "--lazy", work], check=False)
        os.rmdir(work)


def measure_in(args, work, gui, bare, probe, flood_text):
    flood = os.path.join(work, "flood.txt")
    run(flood_text, flood, str(args.mib))
    hide_real_managers(work)
    write_stand_in(work, flood)
    home = os.path.join(work, "home")
    os.mkdir(home)
    server, display = start_xvfb()
    try:
        env = {"PATH": SEARCH_PATH, "DISPLAY": display, "HOME": home, "TMPDIR": work,
               "LANG": "C.UTF-8", "DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent",
               "LD_PRELOAD": probe}
        floods, plain, window_frames, quiet_frames, bare_frames = [], [], [], [], []
        for _ in range(args.runs):
            seconds, frames, quiet = flood_in_window(gui, env, work)
            floods.append(seconds)
            window_frames.append(frame_figures(frames))
            quiet_frames.append(frame_figures(quiet))
            plain.append(plain_reader_seconds(flood))
            bare_frames.append(frame_figures(bare_window_frames(bare, env, work)))
    finally:
        server.kill()
        server.wait()

    median = statistics.median
    window = [median(figures[i] for figures in window_frames) for i in range(3)]
    quiet = [median(figures[i] for figures in quiet_frames) for i in range(3)]
    bare = [median(figures[i] for figures in bare_frames) for i in range(3)]
    print(f"{args.mib} MiB, medians of {args.runs} runs")
    print(f"plain 4096-byte reader:  {median(plain) * 1000:8.1f} ms")
    print(f"real window's Update:    {median(floods) * 1000:8.1f} ms")
    for name, (frame, cpu, apart) in (("window frame:", window), ("same, nothing new:", quiet),
                                      ("bare window frame:", bare)):
        print(f"{name:24} {frame:6.2f} ms, {cpu:6.2f} ms CPU of the drawing thread, "
              f"frames {apart:6.2f} ms apart")
    print()
    print(f"streaming, real window / plain reader:  {median(floods) / median(plain):.2f}x  "
          "(target <= 3x)")
    print(f"frame during the flood / bare window:   {window[0] / bare[0]:.2f}x  (target <= 2x); "
          f"drawing thread's CPU {window[1] / bare[1]:.2f}x")
    print(f"  the window with nothing new / bare:   {quiet[0] / bare[0]:.2f}x; "
          f"drawing thread's CPU {quiet[1] / bare[1]:.2f}x")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--mib", type=int, default=200)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--in-namespace", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if os.geteuid() != 0:
        sys.exit("run as root: the real package managers are hidden in a private mount namespace")
    if not args.in_namespace:
        os.execvp("unshare", ["unshare", "--mount", "--propagation", "private", sys.executable,
                              os.path.abspath(__file__), "--in-namespace", *sys.argv[1:]])
    measure(args)


if __name__ == "__main__":
    main()
