#!/usr/bin/env python3
"""Start-up time and peak memory of the real klapo binary on an X server (Xvfb, SDL's dummy
audio driver), on a bare server and under a window manager (openbox), which answers every map
and move the program asks for.

Start-up, median of --runs starts on each desktop: from exec until both windows are mapped
(viewable), and until both show the program's own pixels (the first frame presented: the main
window's green outlines, the options window's grey labels). Memory: peak resident size (VmHWM)
on the bare server with eight one-second sounds loaded from the command line, read two seconds
after both windows showed.

One line per desktop with its figures, then the last line: startup_median_ms startup_min_ms
startup_max_ms (shown, bare server) peak_rss_mb rss_mb mapped_median_ms (bare server)
wm_mapped_median_ms wm_startup_median_ms (openbox) target_met (start-up under 300 ms, peak under
60 MB, and under openbox both windows mapped within 60 ms).
"""
import argparse
import math
import os
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import wave

from Xlib import X, display as xdisplay

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests",
                                "e2e"))
import harness  # noqa: E402

MAIN_TITLE = "KlapoKlapoKlapo"
OPTIONS_TITLE = "Klapo"
# What each window shows once it has drawn, as the server stores it (blue, green, red).
MAIN_MARK = bytes([100, 255, 100])
OPTIONS_MARK = bytes([200, 200, 200])


def start_desktop(manager):
    """Xvfb on a free display, with openbox running when `manager`. Returns (processes, number,
    connection)."""
    server, number = harness.start_xvfb((1280, 1024), os.devnull)
    processes = [server]
    home = None
    x = harness.wait_until(lambda: _connect(number), 10)
    if x is None:
        server.kill()
        sys.exit("startup_memory: cannot connect to Xvfb on :%d" % number)
    if manager:
        home = tempfile.mkdtemp(prefix="klapo-cost-wm-")  # openbox's own settings: none
        env = dict(os.environ, DISPLAY=":%d" % number, HOME=home)
        processes.insert(0, subprocess.Popen(["openbox"], env=env, stdout=subprocess.DEVNULL,
                                             stderr=subprocess.DEVNULL, start_new_session=True))
        check = x.intern_atom("_NET_SUPPORTING_WM_CHECK")
        if not harness.wait_until(
                lambda: x.screen().root.get_full_property(check, X.AnyPropertyType), 10):
            sys.exit("startup_memory: openbox did not start")
    return (processes, home), number, x


def stop_desktop(desktop, x):
    processes, home = desktop
    x.close()
    for process in processes:
        process.terminate()
        process.wait()
    if home is not None:
        shutil.rmtree(home, ignore_errors=True)


def _connect(number):
    try:
        return xdisplay.Display(":%d" % number)
    except Exception:
        return None


def write_sounds(folder):
    paths = []
    for track in range(8):
        path = os.path.join(folder, "second%d.wav" % track)
        with wave.open(path, "wb") as out:
            out.setnchannels(1)
            out.setsampwidth(2)
            out.setframerate(44100)
            hz = 220.0 * (track + 1)
            frames = b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * hz * i / 44100)))
                              for i in range(44100))
            out.writeframes(frames)
        paths.append(path)
    return paths


def windows_by_title(x):
    """The program's windows that exist, mapped or not (SDL makes them hidden, then shows them)."""
    found = {}
    stack = [x.screen().root]
    while stack:
        window = stack.pop()
        try:
            name = window.get_wm_name()
            children = window.query_tree().children
        except Exception:
            continue
        if name in (MAIN_TITLE, OPTIONS_TITLE):
            found[name] = window
        stack.extend(children)
    return found


def viewable(window):
    try:
        return window.get_attributes().map_state == X.IsViewable
    except Exception:
        return False


def shows(window, mark):
    try:
        geometry = window.get_geometry()
        image = window.get_image(0, 0, geometry.width, geometry.height, X.ZPixmap, 0xffffffff)
    except Exception:
        return False
    return mark in image.data


def run_once(klapo, x, number, files, settle):
    """Starts the program; returns (seconds to both windows mapped, to both showing their pixels,
    memory figures after `settle` seconds)."""
    config = tempfile.mkdtemp(prefix="klapo-cost-config-")
    env = dict(os.environ, DISPLAY=":%d" % number, SDL_AUDIODRIVER="dummy",
               XDG_CONFIG_HOME=config, XDG_STATE_HOME=config)
    env.pop("KLAPO_DISPLAY", None)
    env.pop("KLAPO_AUDIO", None)
    start = time.monotonic()
    program = subprocess.Popen([klapo] + files, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    windows = {}
    mapped = shown = None
    while time.monotonic() - start < 20 and program.poll() is None:
        if len(windows) < 2:
            windows = windows_by_title(x)
        if len(windows) == 2:
            if mapped is None and all(viewable(w) for w in windows.values()):
                mapped = time.monotonic() - start
            if (mapped is not None and shows(windows[MAIN_TITLE], MAIN_MARK)
                    and shows(windows[OPTIONS_TITLE], OPTIONS_MARK)):
                shown = time.monotonic() - start
                break
        time.sleep(0.001)
    memory = {}
    if shown is not None and settle > 0:
        time.sleep(settle)
        with open("/proc/%d/status" % program.pid) as status:
            for line in status:
                key, _, value = line.partition(":")
                if key in ("VmHWM", "VmRSS"):
                    memory[key] = int(value.split()[0]) / 1024.0
    program.send_signal(signal.SIGKILL)
    program.wait()
    shutil.rmtree(config, ignore_errors=True)
    return mapped, shown, memory


def start_times(klapo, manager, runs):
    """Medians and ranges of `runs` starts on a fresh desktop, in milliseconds."""
    processes, number, x = start_desktop(manager)
    try:
        run_once(klapo, x, number, [], 0)  # the first start fills the file caches
        mapped, shown = [], []
        for _ in range(runs):
            to_map, to_show, _ = run_once(klapo, x, number, [], 0)
            if to_show is None:
                sys.exit("startup_memory: the windows did not show")
            mapped.append(to_map * 1000.0)
            shown.append(to_show * 1000.0)
    finally:
        stop_desktop(processes, x)
    print("%s: mapped_median_ms=%.0f mapped_min_ms=%.0f mapped_max_ms=%.0f "
          "shown_median_ms=%.0f shown_min_ms=%.0f shown_max_ms=%.0f"
          % ("openbox" if manager else "bare X", statistics.median(mapped), min(mapped),
             max(mapped), statistics.median(shown), min(shown), max(shown)))
    return mapped, shown


def peak_memory(klapo):
    processes, number, x = start_desktop(False)
    sounds = tempfile.mkdtemp(prefix="klapo-cost-sounds-")
    try:
        files = write_sounds(sounds)
        _, shown, memory = run_once(klapo, x, number, files, 2.0)
        if shown is None or "VmHWM" not in memory:
            sys.exit("startup_memory: no memory figures")
    finally:
        shutil.rmtree(sounds, ignore_errors=True)
        stop_desktop(processes, x)
    return memory


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--klapo", required=True)
    parser.add_argument("--runs", type=int, default=10)
    args = parser.parse_args()

    mapped, shown = start_times(args.klapo, False, args.runs)
    wm_mapped, wm_shown = start_times(args.klapo, True, args.runs)
    memory = peak_memory(args.klapo)

    median = statistics.median(shown)
    wm_mapped_median = statistics.median(wm_mapped)
    met = median < 300 and memory["VmHWM"] < 60 and wm_mapped_median < 60
    print("startup_median_ms=%.0f startup_min_ms=%.0f startup_max_ms=%.0f peak_rss_mb=%.1f "
          "rss_mb=%.1f mapped_median_ms=%.0f wm_mapped_median_ms=%.0f wm_startup_median_ms=%.0f "
          "target_met=%d" % (median, min(shown), max(shown), memory["VmHWM"], memory["VmRSS"],
                             statistics.median(mapped), wm_mapped_median,
                             statistics.median(wm_shown), 1 if met else 0))


if __name__ == "__main__":
    main()
