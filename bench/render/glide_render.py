#!/usr/bin/env python3
"""Wall time of the real `klapo --render` with gliding pitch, against another build, and how far
the renders of the two builds are apart.

The material: eight one-shot sounds, sixteenths on all eight tracks at 120 BPM (a 125 ms
period, a hit on every step). "gliding": every hit at its own pitch (freqRange 5000 Hz, the
steps' freq curve running through 19 values), reached over a 20 ms glide. "plain": the same
hits at the sounds' own pitch. "plain48k": the plain session with the sounds written at
48000 Hz, so that the 44100 Hz render converts every one of them.

With --baseline KLAPO (e.g. today's main) every render is made by both builds in turn, --rounds
times each, and the fastest wall time of each build counts. The two renders of each session
are then compared sample by sample (the render_residual helper): identical, or the peak and RMS
of the difference in dBFS and the difference's RMS below the signal's, in full and below
18 kHz (where the old and the new converters are both flat).

Last line: glide_s= [baseline_glide_s= speedup= gliding_below_db= plain_identical=
plain48k_below_db= plain48k_below_18k_db=].
"""
import argparse
import json
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import wave

STEPS = 650


def write_sounds(folder, rate):
    """Eight short decaying tones, a different pitch and length each, 16-bit mono."""
    paths = []
    for track in range(8):
        path = os.path.join(folder, "hit%d-%d.wav" % (track, rate))
        length = int(rate * (0.08 + 0.04 * track))
        frequency = 110.0 * (1.5 ** track)
        samples = [0.5 * math.exp(-6.0 * i / length) * math.sin(2 * math.pi * frequency * i / rate)
                   for i in range(length)]
        with wave.open(path, "wb") as out:
            out.setnchannels(1)
            out.setsampwidth(2)
            out.setframerate(rate)
            out.writeframes(struct.pack("<%dh" % length,
                                        *(int(round(v * 32767)) for v in samples)))
        paths.append(path)
    return paths


def write_session(path, sounds, gliding):
    tracks = [{
        "sound": sound, "muted": False, "zoomed": False, "lumpiness": 0,
        "freqRange": 5000 if gliding else 0, "glissTime": 20000 if gliding else 0, "speed": 1,
        "trackGain": 1, "position": 0, "loopLeft": 0, "loopRight": STEPS - 1,
        "hits": list(range(STEPS)), "events": [0.0] * STEPS,
        "pan": [((s + t) % 5 - 2) / 2.0 for s in range(STEPS)],
        "gain": [0.15] * STEPS,
        "freq": [(((s * 7 + t * 3) % 19) - 9) / 9.0 if gliding else 0.0 for s in range(STEPS)],
    } for t, sound in enumerate(sounds)]
    with open(path, "w") as f:
        json.dump({"format": "klapo-session", "version": 1, "micropulsePeriod": 125000,
                   "activeTrack": 0, "tracks": tracks}, f, indent=1)


def render(klapo, out, seconds, session):
    """Wall seconds of one render; exits on a failed one."""
    start = time.monotonic()
    run = subprocess.run([klapo, "--render", out, "--seconds", str(seconds), "--format", "float",
                          session], stdin=subprocess.DEVNULL, capture_output=True)
    wall = time.monotonic() - start
    if run.returncode != 0:
        sys.exit("glide_render: %s --render failed: %s" % (klapo, run.stderr.decode(errors="replace")))
    return wall


def residual(helper, a, b):
    run = subprocess.run([helper, a, b, "18000"], capture_output=True, check=True)
    return dict(field.split("=") for field in run.stdout.decode().split())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--klapo", required=True)
    parser.add_argument("--residual", required=True, help="the render_residual helper")
    parser.add_argument("--baseline", help="another klapo binary, measured in the same sitting")
    parser.add_argument("--seconds", type=float, default=600)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()

    folder = tempfile.mkdtemp(prefix="glide_render.")
    try:
        sounds = write_sounds(folder, 44100)
        sessions = {"gliding": (sounds, True), "plain": (sounds, False),
                    "plain48k": (write_sounds(folder, 48000), False)}
        print("8 tracks of sixteenths at 120 BPM, %.0f s per render, float WAV" % args.seconds)
        figures = {}
        for name, (kit, gliding) in sessions.items():
            session = os.path.join(folder, name + ".klapo")
            write_session(session, kit, gliding)
            new, old = os.path.join(folder, "new.wav"), os.path.join(folder, "old.wav")
            walls, base_walls = [], []
            for _ in range(args.rounds):
                walls.append(render(args.klapo, new, args.seconds, session))
                if args.baseline:
                    base_walls.append(render(args.baseline, old, args.seconds, session))
            line = "%-8s wall %6.2f s" % (name, min(walls))
            figures[name] = {"wall": min(walls)}
            if args.baseline:
                apart = residual(args.residual, old, new)
                figures[name].update(apart, base_wall=min(base_walls))
                line += "  | baseline %6.2f s  speedup %.2f  " % (
                    min(base_walls), min(base_walls) / min(walls))
                line += "identical" if apart["identical"] == "1" else (
                    "difference peak %s dBFS, rms %s dBFS, %s dB below the signal (%s below "
                    "18 kHz)" % (apart["peak_dbfs"], apart["rms_dbfs"], apart["below_signal_db"],
                                 apart["band_below_signal_db"]))
            print(line)
            sys.stdout.flush()
    finally:
        shutil.rmtree(folder, ignore_errors=True)

    last = "glide_s=%.2f" % figures["gliding"]["wall"]
    if args.baseline:
        last += " baseline_glide_s=%.2f speedup=%.2f gliding_below_db=%s plain_identical=%s " \
                "plain48k_below_db=%s plain48k_below_18k_db=%s" % (
                    figures["gliding"]["base_wall"],
                    figures["gliding"]["base_wall"] / figures["gliding"]["wall"],
                    figures["gliding"]["below_signal_db"], figures["plain"]["identical"],
                    figures["plain48k"]["below_signal_db"],
                    figures["plain48k"]["band_below_signal_db"])
    print(last)
    return 0


if __name__ == "__main__":
    sys.exit(main())
