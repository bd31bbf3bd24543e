#!/usr/bin/python3
"""How long the real klapo takes to end once its main window is asked to close (the window
manager's close request, as the title bar's button sends it), on Xvfb with openbox: stopped,
playing, and playing at the longest micropulse period (1 s, the slider at its right end), on an
idle machine and with scripts/load keeping every CPU busy at low priority.

Prints, per state, the median and the worst of: close request to the process's end, and the
last of its windows gone from the screen to the process's end.
    quit_latency.py --klapo PATH --kit DIR [--runs N]

Measured here (15 cores, 4 runs each, close request to exit, median): stopped 17 ms idle and
18 ms loaded; playing 12 / 25 ms; at the longest period 14 / 17 ms. Before the pulse thread's
sleep could be cut short by its stop code, playing took 77 ms and the longest period 947 ms (the
sleep ran to its end)."""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

import harness  # noqa: E402


# The micropulse slider in the main window: its thumb in the middle, its right end.
SLIDER_MIDDLE = (400, 436)
SLIDER_RIGHT = (560, 436)


def one_quit(desktop, klapo, workdir, sound, state, n):
    run = harness.Klapo(desktop, klapo, workdir, args=[sound], tag="q%d" % n)
    run.wait_windows()
    if state != "stopped":
        desktop.activate(run.main)
        if state == "slowest":
            desktop.drag(run.main, [SLIDER_MIDDLE, SLIDER_RIGHT])
        desktop.key("space")
        time.sleep(1.0)  # a second of playing, so the threads are in their usual stride
    ids = {run.main.id, run.options.id}
    asked = time.time()
    desktop.request_close(run.main)
    gone = None
    while run.proc.poll() is None:
        if gone is None:
            shown = {w.id for w, _ in desktop.client_windows() if desktop.is_viewable(w)}
            if not ids & shown:
                gone = time.time()
        time.sleep(0.002)
    ended = time.time()
    rc = run.proc.returncode
    run.kill()
    if rc != 0:
        sys.exit("quit_latency: the program ended with status %s" % rc)
    return ended - asked, ended - (gone if gone is not None else ended)


def measure(klapo, sound, state, runs):
    workdir = tempfile.mkdtemp(prefix="klapo-quit-")
    try:
        with harness.Desktop(workdir) as desktop:
            figures = [one_quit(desktop, klapo, workdir, sound, state, n) for n in range(runs)]
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    return figures


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--klapo", required=True)
    ap.add_argument("--kit", required=True)
    ap.add_argument("--runs", type=int, default=8)
    args = ap.parse_args()
    sound = os.path.join(args.kit, "rim.wav")
    for loaded in (False, True):
        load = None
        if loaded:
            load = subprocess.Popen([os.path.join(ROOT, "scripts", "load"), str(os.cpu_count())],
                                    stdout=subprocess.DEVNULL)
        try:
            for state in ("stopped", "playing", "slowest"):
                figures = measure(args.klapo, sound, state, args.runs)
                to_exit = [a * 1000 for a, _ in figures]
                after_gone = [b * 1000 for _, b in figures]
                print("quit_%s_%s: close request to exit median %.0f ms, worst %.0f ms; "
                      "windows gone to exit median %.0f ms, worst %.0f ms (%d runs)" % (
                          "loaded" if loaded else "idle", state,
                          statistics.median(to_exit), max(to_exit),
                          statistics.median(after_gone), max(after_gone), len(figures)))
                sys.stdout.flush()
        finally:
            if load is not None:
                load.terminate()
                load.wait()


if __name__ == "__main__":
    main()
