#!/usr/bin/env python3
"""Peak memory and wall time of the real `klapo --render`, in every format, and with stems.

The material: eight one-shot sounds, sixteenths on all eight tracks at 120 BPM (a 125 ms
period, a hit on every step), rendered for --seconds (600 unless told) once per format, and
once more as "stems": the wav24 mix with --stems, eight 32-bit float stems beside it. Peak
memory is the render's peak resident size (ru_maxrss, through the small peak_rss helper, whose
own size is what a child's peak counts before its exec), wall time from fork to exit.
With --baseline KLAPO (another build, e.g. today's main) each render is also made by that build,
right after this one's, and the two files (and stems) are compared byte for byte (less the float PEAK
chunk's time stamp and the Ogg serial number, which differ between any two runs).

One line per format, then the last line:
peak_rss_mib= (the largest over the formats) wall_s= (their sum) [baseline_peak_rss_mib=
baseline_wall_s= wall_ratio= identical=] target_met= (every peak under 40 MB, 38.1 MiB).
Exits 1 when a render fails or the target is missed.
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
import wave

RATE = 44100
STEPS = 650
FORMATS = ["wav24", "wav16", "float", "flac", "aiff", "vorbis", "stems"]
TARGET_BYTES = 40e6


def write_sounds(folder):
    """Eight short decaying tones, a different pitch and length each, 16-bit mono."""
    paths = []
    for track in range(8):
        path = os.path.join(folder, "hit%d.wav" % track)
        length = int(RATE * (0.08 + 0.04 * track))
        frequency = 110.0 * (1.5 ** track)
        samples = [0.5 * math.exp(-6.0 * i / length) * math.sin(2 * math.pi * frequency * i / RATE)
                   for i in range(length)]
        with wave.open(path, "wb") as out:
            out.setnchannels(1)
            out.setsampwidth(2)
            out.setframerate(RATE)
            out.writeframes(struct.pack("<%dh" % length,
                                        *(int(round(v * 32767)) for v in samples)))
        paths.append(path)
    return paths


def write_session(path, sounds):
    tracks = [{
        "sound": sound, "muted": False, "zoomed": False, "lumpiness": 0, "freqRange": 0,
        "glissTime": 0, "speed": 1, "trackGain": 1, "position": 0, "loopLeft": 0,
        "loopRight": STEPS - 1, "hits": list(range(STEPS)), "events": [0.0] * STEPS,
        "pan": [((s + t) % 5 - 2) / 2.0 for s in range(STEPS)],
        "gain": [0.15] * STEPS, "freq": [0.0] * STEPS,
    } for t, sound in enumerate(sounds)]
    with open(path, "w") as f:
        json.dump({"format": "klapo-session", "version": 1, "micropulsePeriod": 125000,
                   "activeTrack": 0, "tracks": tracks}, f, indent=1)


def render(peak_rss, klapo, out, seconds, fmt, session, stems=None):
    """(peak resident bytes, wall seconds) of one render; exits on a failed one."""
    extra = ["--stems", stems] if stems else []
    run = subprocess.run([peak_rss, klapo, "--render", out, "--seconds", str(seconds), "--format",
                          fmt] + extra + [session], stdin=subprocess.DEVNULL, capture_output=True)
    said = dict(field.split("=") for field in run.stdout.decode().split())
    if run.returncode != 0 or said.get("status") != "0":
        sys.exit("render_memory: %s --render %s failed: %s"
                 % (klapo, fmt, run.stderr.decode(errors="replace")))
    return int(said["peak_kib"]) * 1024, float(said["wall_s"])


def comparable(path, fmt):
    """The file's bytes, less what libsndfile draws anew on every run: the time stamp of a float
    WAV's PEAK chunk, and an Ogg stream's serial number with the checksum of each page."""
    with open(path, "rb") as f:
        data = bytearray(f.read())
    if fmt == "float":
        at = data.find(b"PEAK", 0, 4096)
        if at >= 0:
            data[at + 12:at + 16] = bytes(4)
    elif fmt == "vorbis":
        at = 0
        while data[at:at + 4] == b"OggS" and at + 27 <= len(data):
            data[at + 14:at + 18] = bytes(4)
            data[at + 22:at + 26] = bytes(4)
            segments = data[at + 26]
            at += 27 + segments + sum(data[at + 27:at + 27 + segments])
    return bytes(data)


def same_bytes(a, b, fmt):
    return comparable(a, fmt) == comparable(b, fmt)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--klapo", required=True)
    parser.add_argument("--peak-rss", required=True, help="the peak_rss helper")
    parser.add_argument("--baseline", help="another klapo binary, measured in the same sitting")
    parser.add_argument("--seconds", type=float, default=600)
    parser.add_argument("--formats", default=",".join(FORMATS))
    args = parser.parse_args()
    mib = 1024.0 * 1024.0

    folder = tempfile.mkdtemp(prefix="render_memory.")
    try:
        session = os.path.join(folder, "sixteenths.klapo")
        write_session(session, write_sounds(folder))
        peaks, walls, base_peaks, base_walls, identical = [], [], [], [], True
        print("8 tracks of sixteenths at 120 BPM, %.0f s per render" % args.seconds)
        for case in args.formats.split(","):
            fmt = "wav24" if case == "stems" else case
            out = os.path.join(folder, "new.%s" % fmt)
            stems = os.path.join(folder, "new-stems") if case == "stems" else None
            peak, wall = render(args.peak_rss, args.klapo, out, args.seconds, fmt, session, stems)
            peaks.append(peak)
            walls.append(wall)
            written = os.path.getsize(out) + sum(
                os.path.getsize(os.path.join(stems, name)) for name in os.listdir(stems)) \
                if stems else os.path.getsize(out)
            line = "%-7s peak %6.1f MiB  wall %6.2f s  %6.1f MiB file" % (
                case, peak / mib, wall, written / mib)
            if args.baseline:
                old = os.path.join(folder, "old.%s" % fmt)
                old_stems = os.path.join(folder, "old-stems") if stems else None
                base_peak, base_wall = render(args.peak_rss, args.baseline, old, args.seconds, fmt,
                                              session, old_stems)
                base_peaks.append(base_peak)
                base_walls.append(base_wall)
                same = same_bytes(out, old, fmt)
                if stems:
                    names = sorted(os.listdir(stems))
                    same = same and names == sorted(os.listdir(old_stems)) and all(
                        same_bytes(os.path.join(stems, n), os.path.join(old_stems, n), "float")
                        for n in names)
                    shutil.rmtree(old_stems)
                identical = identical and same
                line += "  | baseline peak %6.1f MiB  wall %6.2f s  ratio %.2f  %s" % (
                    base_peak / mib, base_wall, wall / base_wall,
                    "identical" if same else "DIFFERENT")
                os.remove(old)
            os.remove(out)
            if stems:
                shutil.rmtree(stems)
            print(line)
            sys.stdout.flush()
    finally:
        shutil.rmtree(folder, ignore_errors=True)

    met = max(peaks) < TARGET_BYTES
    last = "peak_rss_mib=%.1f wall_s=%.2f" % (max(peaks) / mib, sum(walls))
    if args.baseline:
        last += " baseline_peak_rss_mib=%.1f baseline_wall_s=%.2f wall_ratio=%.2f identical=%d" % (
            max(base_peaks) / mib, sum(base_walls), sum(walls) / sum(base_walls),
            1 if identical else 0)
    print(last + " target_met=%d" % (1 if met else 0))
    return 0 if met and identical else 1


if __name__ == "__main__":
    sys.exit(main())
