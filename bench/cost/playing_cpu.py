#!/usr/bin/env python3
"""CPU of the real klapo process while it plays, on an X server (Xvfb with openbox), its sound
through SDL's disk driver; and the X server's CPU over the same time, since what klapo presents
the server has to copy too.

Eight tracks each get a short click, events are drawn over every step of every track with the
mouse, the micropulse slider is dragged to about 10 ms, and the process's own CPU time (all its
threads, from /proc/<pid>/stat) is read over --seconds stopped, then over --seconds playing.
The period actually played is read back from the captured sound (speed 0.5: a hit every two
pulses).

Last line: cpu_stopped_pct cpu_playing_pct cpu_playing_added_pct xvfb_playing_pct
cpu_playing_with_x_pct period_ms hits_per_track_per_s target_met (klapo and the X server
together under 2.5 % of one core while playing).
"""
import argparse
import math
import os
import shutil
import statistics
import struct
import sys
import time
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))

import cases  # noqa: E402
import harness  # noqa: E402
import pixels  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def write_click(path, hz):
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(44100)
        frames = 220  # 5 ms, dying away
        out.writeframes(b"".join(
            struct.pack("<h", int(3000 * math.exp(-i / 60.0) * math.sin(2 * math.pi * hz * i / 44100)))
            for i in range(frames)))


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime + stime, all threads


def cpu_shares(pids, seconds):
    """Each process's share of one core over the same `seconds`."""
    wall, cpu = time.monotonic(), [cpu_seconds(pid) for pid in pids]
    time.sleep(seconds)
    elapsed = time.monotonic() - wall
    return [100.0 * (cpu_seconds(pid) - before) / elapsed for pid, before in zip(pids, cpu)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--klapo", required=True)
    parser.add_argument("--seconds", type=float, default=20.0)
    args = parser.parse_args()
    # The disk driver paced by the steady sink: the pulses played are the pulses asked for.
    where = os.path.dirname(os.path.abspath(args.klapo))
    for lib in (os.path.join(where, "lib"), os.path.join(os.path.dirname(where), "lib")):
        sink = os.path.join(lib, "libklapo_steady_sink.so")
        if os.path.exists(sink):
            harness.use_steady_sink(sink)
            break

    root = harness.temp_root()
    try:
        workdir = harness.workdir_for("playing_cpu", root)
        clicks = []
        for track in range(8):
            path = os.path.join(workdir, "click%d.wav" % track)
            write_click(path, 1000.0 + 250 * track)
            clicks.append(path)
        with harness.Desktop(workdir) as desktop:
            run = harness.Klapo(desktop, args.klapo, workdir, args=clicks)
            run.wait_windows()
            w = run.main
            desktop.activate(w)
            # Events at 1 on every step of every track (the press on step 0 writes nothing).
            for track in range(8):
                cases.draw(desktop, w, track, 0, 649, cases.Y_TOP, stride=40)
            # The thumb stands at position 0.5 (125 ms); 10 ms is position 0.2154. The bar is
            # about 277 pixels long; the period played is measured below either way.
            shot = desktop.screenshot(w)
            thumb = shot.find(pixels.near(pixels.RED, 40), 250, 426, 550, 446)
            if not thumb:
                sys.exit("playing_cpu: no thumb on the micropulse slider")
            tx = sum(x for x, _ in thumb) // len(thumb)
            ty = sum(y for _, y in thumb) // len(thumb)
            target = int(round(tx - (0.5 - 0.01 ** (1 / 3.0)) * 277))
            desktop.drag(w, [(tx, ty), (tx - 30, ty), (target, ty)])
            time.sleep(1.0)

            pids = [run.proc.pid, desktop.xvfb.pid]
            stopped, _ = cpu_shares(pids, args.seconds)
            desktop.click(w, *cases.PLAY_BUTTON)
            play_wall = time.time()
            time.sleep(1.0)
            playing, xvfb = cpu_shares(pids, args.seconds)
            desktop.click(w, *cases.PLAY_BUTTON)
            run.quit_cleanly()

            audio = run.audio()
            onsets = audio.onsets()
            start = audio.frame_at_wall(play_wall + 0.5) or 0
            frames = [o.frame for o in onsets if o.frame > start]
            gaps = [b - a for a, b in zip(frames, frames[1:])]
            if len(gaps) < 100:
                sys.exit("playing_cpu: only %d hits heard while playing" % len(onsets))
            hit_ms = statistics.median(gaps) * 1000.0 / 44100
    finally:
        shutil.rmtree(root, ignore_errors=True)

    period_ms = hit_ms / 2
    print("hits heard: %d, median spacing %.2f ms" % (len(frames), hit_ms))
    print("cpu_stopped_pct=%.2f cpu_playing_pct=%.2f cpu_playing_added_pct=%.2f "
          "xvfb_playing_pct=%.2f cpu_playing_with_x_pct=%.2f period_ms=%.2f "
          "hits_per_track_per_s=%.1f target_met=%d"
          % (stopped, playing, playing - stopped, xvfb, playing + xvfb, period_ms,
             1000.0 / hit_ms, 1 if playing + xvfb < 2.5 else 0))


if __name__ == "__main__":
    main()
