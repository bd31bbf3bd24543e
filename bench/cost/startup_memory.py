#!/usr/bin/env python3
"""Start-up time and peak memory of the real klapo binary on an X server (Xvfb, no window
manager, SDL's dummy audio driver).

Start-up: from exec until both windows show the program's own pixels (the first frame
presented: the main window's green outlines, the options window's grey labels), median of
--runs starts. Memory: peak resident size (VmHWM) with eight one-second sounds loaded from the
command line, read two seconds after both windows showed.

Last line: startup_median_ms startup_min_ms startup_max_ms peak_rss_mb rss_mb target_met
(start-up under 300 ms and peak under 60 MB).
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


def start_xvfb():
    server, number = harness.start_xvfb((1280, 1024), os.devnull)
    x = harness.wait_until(lambda: _connect(number), 10)
    if x is None:
        server.kill()
        sys.exit("startup_memory: cannot connect to Xvfb on :%d" % number)
    return server, number, x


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
    found = {}
    stack = [x.screen().root]
    while stack:
        window = stack.pop()
        try:
            name = window.get_wm_name()
            attributes = window.get_attributes()
            children = window.query_tree().children
        except Exception:
            continue
        if name in (MAIN_TITLE, OPTIONS_TITLE) and attributes.map_state == X.IsViewable:
            found[name] = window
        stack.extend(children)
    return found


def shows(window, mark):
    try:
        geometry = window.get_geometry()
        image = window.get_image(0, 0, geometry.width, geometry.height, X.ZPixmap, 0xffffffff)
    except Exception:
        return False
    return mark in image.data


def both_shown(x):
    found = windows_by_title(x)
    return (MAIN_TITLE in found and OPTIONS_TITLE in found
            and shows(found[MAIN_TITLE], MAIN_MARK) and shows(found[OPTIONS_TITLE], OPTIONS_MARK))


def run_once(klapo, x, number, files, settle):
    config = tempfile.mkdtemp(prefix="klapo-cost-config-")
    env = dict(os.environ, DISPLAY=":%d" % number, SDL_AUDIODRIVER="dummy",
               XDG_CONFIG_HOME=config, XDG_STATE_HOME=config)
    env.pop("KLAPO_DISPLAY", None)
    env.pop("KLAPO_AUDIO", None)
    start = time.monotonic()
    program = subprocess.Popen([klapo] + files, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    shown = None
    while time.monotonic() - start < 20 and program.poll() is None:
        if both_shown(x):
            shown = time.monotonic() - start
            break
        time.sleep(0.002)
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
    return shown, memory


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--klapo", required=True)
    parser.add_argument("--runs", type=int, default=10)
    args = parser.parse_args()

    server, number, x = start_xvfb()
    sounds = tempfile.mkdtemp(prefix="klapo-cost-sounds-")
    try:
        files = write_sounds(sounds)
        run_once(args.klapo, x, number, [], 0)  # the first start fills the file caches
        times = []
        for _ in range(args.runs):
            shown, _ = run_once(args.klapo, x, number, [], 0)
            if shown is None:
                sys.exit("startup_memory: the windows did not show")
            times.append(shown * 1000.0)
        shown, memory = run_once(args.klapo, x, number, files, 2.0)
        if shown is None or "VmHWM" not in memory:
            sys.exit("startup_memory: no memory figures")
    finally:
        shutil.rmtree(sounds, ignore_errors=True)
        x.close()
        server.terminate()
        server.wait()

    median = statistics.median(times)
    met = median < 300 and memory["VmHWM"] < 60
    print("startup_median_ms=%.0f startup_min_ms=%.0f startup_max_ms=%.0f peak_rss_mb=%.1f "
          "rss_mb=%.1f target_met=%d" % (median, min(times), max(times), memory["VmHWM"],
                                          memory["VmRSS"], 1 if met else 0))


if __name__ == "__main__":
    main()
