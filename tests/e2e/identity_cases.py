"""Live playback against the render: the real program plays a saved session through SDL's disk
driver paced by the steady sink, klapo --render writes the same session, and the two hold the
same samples once aligned on their first onset."""
import array
import json
import math
import os
import re
import struct
import subprocess
import sys
import wave

import capture
import harness
from harness import check

RATE = capture.RATE
# About 30 pulses a second, 1469.985 frames apart: the pulses' frames round every way, so a live
# grid anchored anywhere but on a frame would put some onsets a sample off the render's.
PERIOD_US = 33333
PULSES = 120
STEPS = 650


def _write_pcm16(path, samples):
    with wave.open(path, "wb") as f:
        f.setnchannels(1)
        f.setsampwidth(2)
        f.setframerate(RATE)
        f.writeframes(struct.pack("<%dh" % len(samples),
                                  *(int(round(v * 32767)) for v in samples)))


def _track(sound, hits, freq_range=0.0, gliss=0.0, freq=None, pan=None, gain=None):
    return {
        "sound": sound, "muted": False, "zoomed": False, "lumpiness": 0,
        "freqRange": freq_range, "glissTime": gliss, "speed": 1.0, "trackGain": 1.0,
        "position": 0.0, "loopLeft": 0, "loopRight": STEPS - 1, "hits": hits,
        "events": [0.0] * STEPS, "pan": pan or [0.0] * STEPS, "gain": gain or [0.5] * STEPS,
        "freq": freq or [0.0] * STEPS,
    }


def _write_session(path, workdir):
    """A bar of eight steps, spaced so that every hit follows a few milliseconds of quiet and
    shows as an onset: a click on step 0, a short tone on step 2 at changing pitches, and a
    longer tone on step 4, gliding 20 ms to each new pitch (up to 8 kHz of rate
    away) and panned."""
    click = os.path.join(workdir, "click.wav")
    _write_pcm16(click, [0.8] * 20 + [0.0] * 400)
    short = os.path.join(workdir, "short.wav")
    _write_pcm16(short, [0.4 * math.sin(2 * math.pi * 660.0 * i / RATE) for i in range(600)])
    tone = os.path.join(workdir, "tone.wav")
    _write_pcm16(tone, [0.4 * math.sin(2 * math.pi * 440.0 * i / RATE) for i in range(1100)])
    tracks = [
        _track(click, list(range(0, STEPS, 8))),
        _track(short, list(range(2, STEPS, 8)), freq_range=5000.0,
               freq=[((s % 9) - 4) / 4.0 for s in range(STEPS)]),
        _track(tone, list(range(4, STEPS, 8)), freq_range=8000.0, gliss=20000.0,
               freq=[((s % 7) - 3) / 3.0 for s in range(STEPS)],
               pan=[((s % 5) - 2) / 2.0 for s in range(STEPS)],
               gain=[0.25 + (s % 4) / 8.0 for s in range(STEPS)]),
    ] + [_track(None, []) for _ in range(5)]
    session = {"format": "klapo-session", "version": 1, "micropulsePeriod": PERIOD_US,
               "activeTrack": 0, "tracks": tracks}
    with open(path, "w") as f:
        json.dump(session, f, indent=2)


def _read_float_wav(path):
    """Left and right of a 32-bit float stereo WAV (the wave module reads integers only)."""
    with open(path, "rb") as f:
        raw = f.read()
    check(raw[:4] == b"RIFF" and raw[8:12] == b"WAVE", "%s is not a WAV file" % path)
    at, fmt, data = 12, None, None
    while at + 8 <= len(raw):
        kind, size = raw[at:at + 4], struct.unpack("<I", raw[at + 4:at + 8])[0]
        if kind == b"fmt ":
            fmt = struct.unpack("<HHIIHH", raw[at + 8:at + 24])
        elif kind == b"data":
            data = raw[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
    check(fmt is not None and fmt[0] in (3, 0xFFFE) and fmt[1] == 2 and fmt[2] == RATE
          and fmt[5] == 32 and data is not None, "%s is not float stereo at %d Hz" % (path, RATE))
    samples = array.array("f")
    samples.frombytes(data[:len(data) - len(data) % 8])
    if sys.byteorder != "little":
        samples.byteswap()
    return samples[0::2], samples[1::2]


def _first_sound(left, right, threshold=1e-4):
    for i in range(len(left)):
        if abs(left[i]) > threshold or abs(right[i]) > threshold:
            return i
    return -1


def _missed_deadlines(run):
    """What the program said at stop about deadlines a busy machine made it miss: (late sound
    commands, the most frames one was late, times the clock fell a period behind), or None."""
    with open(run.stderr_path, errors="replace") as f:
        said = re.search(r"(\d+) sound commands went out late \(up to (\d+) frames\), the clock "
                         r"fell a period behind (\d+) times", f.read())
    return tuple(int(n) for n in said.groups()) if said else None


def _explained_by(missed, offsets):
    """Whether the onsets' offsets from the render's (capture minus render, in order) are what
    the missed deadlines can make. With the clock on its grid, a hit whose commands came late
    sounds late by no more than the latest of them, and no more hits than late commands; a
    clock that fell behind sounds late from the pulse it missed on, and moves all after it."""
    late, latest, behind = missed
    off = [i for i, d in enumerate(offsets) if abs(d) > 1]
    if not off:
        return True
    if behind > 0:
        return offsets[off[0]] > 0
    return len(off) <= late and all(0 < offsets[i] <= latest for i in off)


def case_live_render_identity(ctx, workdir):
    """A saved session played by the real program (its own threads, SDL's disk driver with the
    steady sink) against klapo --render of it: onsets within one sample and the difference at
    least 90 dB below the signal once aligned on the first onset."""
    name = "identity"
    path = os.path.join(workdir, name + ".klapo")
    _write_session(path, workdir)
    with harness.Desktop(workdir) as desktop:
        run = harness.Klapo(desktop, ctx.klapo, workdir, args=[path])
        main = desktop.find_settled_window(harness.MAIN_TITLE + ": " + name, 15)
        if main is None:
            run.kill()
            raise harness.Failure("no window \"%s: %s\" (exit %s); output:\n%s"
                                  % (harness.MAIN_TITLE, name, run.proc.poll(), run.stdout))
        run.main = main
        desktop.activate(main)
        before = run.clock.frames_at(1e18)
        desktop.key("space")
        # The pulses to compare, and a second more for the key to arrive and the grid's lead.
        wanted = before + round(PULSES * PERIOD_US * RATE / 1e6) + RATE
        check(harness.wait_until(lambda: os.path.exists(run.audio_path) and
                                 os.path.getsize(run.audio_path) >= wanted * 8, 30),
              "the capture did not grow to %d frames while playing" % wanted)
        desktop.key("space")
        run.quit_cleanly("the playing run")
    live = run.audio()

    out = os.path.join(workdir, name + ".wav")
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    render = subprocess.run([ctx.klapo, "--render", out, "--format", "float", "--pulses",
                             str(PULSES), path], env=env, cwd=workdir, capture_output=True,
                            text=True, timeout=60)
    print("  " + render.stderr.strip().replace("\n", "\n  "))
    check(render.returncode == 0, "klapo --render ended with %d" % render.returncode)
    left, right = _read_float_wav(out)

    # Pulse n's sounds begin n periods after the first pulse's in both; the render holds
    # pulses 0 to PULSES - 1, the capture goes on with more, so the sound up to pulse PULSES
    # is what both must share.
    length = PULSES * PERIOD_US * RATE // 1000000
    check(len(left) >= length, "the render is %d frames, shorter than its pulses" % len(left))
    first_live = _first_sound(live.left, live.right)
    first_render = _first_sound(left, right)
    check(first_live >= 0 and first_render >= 0, "no sound in the capture or the render")
    shift = first_live - first_render
    check(shift >= 0 and shift + length <= live.frames,
          "the capture (%d frames, first sound at %d) does not hold the %d frames of the render"
          % (live.frames, first_live, length))
    print("  capture: %d frames, first sound at frame %d; render: %d frames, first sound at %d"
          % (live.frames, first_live, len(left), first_render))

    missed = _missed_deadlines(run)
    if missed is not None:
        print("  the program missed deadlines: %d late sound commands (up to %d frames), the "
              "clock a period behind %d times" % missed)

    def onsets_from(at):
        heard = capture.Capture(live.left[at:at + length], live.right[at:at + length])
        return heard, [o.frame for o in heard.onsets()]

    made = capture.Capture(left[:length], right[:length])
    made_onsets = [o.frame for o in made.onsets()]
    check(len(made_onsets) >= 40, "only %d onsets in the render" % len(made_onsets))
    heard, heard_onsets = onsets_from(shift)
    offsets = [a - b for a, b in zip(heard_onsets, made_onsets)]
    grid = max(set(offsets), key=offsets.count) if offsets else 0
    if missed is not None and grid != 0:
        # The first hit itself went out late: most of the others show where the grid lay.
        shift += grid
        check(shift >= 0 and shift + length <= live.frames, "no place in the capture for the "
              "render once aligned on the grid")
        heard, heard_onsets = onsets_from(shift)
        offsets = [a - b for a, b in zip(heard_onsets, made_onsets)]
    print("  onsets: %d in the capture, %d in the render; off by: %s"
          % (len(heard_onsets), len(made_onsets),
             [(i, d) for i, d in enumerate(offsets) if d != 0] or "none"))
    if missed is not None:
        # Only what the program owned up to may differ; the samples then differ anyway.
        check(_explained_by(missed, offsets), "the capture's onsets are off by more than the "
              "deadlines the program reports missed")
        return
    check(len(heard_onsets) == len(made_onsets), "%d onsets in the capture, %d in the render"
          % (len(heard_onsets), len(made_onsets)))
    worst = max(abs(d) for d in offsets)
    print("  farthest onset from the render's: %d samples" % worst)
    check(worst <= 1, "an onset of the capture lies %d samples from the render's" % worst)

    signal = difference = 0.0
    differing = 0
    for ours, theirs in ((heard.left, made.left), (heard.right, made.right)):
        for a, b in zip(ours, theirs):
            signal += b * b
            if a != b:
                differing += 1
                difference += (a - b) * (a - b)
    below = 10 * math.log10(signal / difference) if difference > 0 else float("inf")
    print("  %d of %d samples differ; the difference is %.1f dB below the signal"
          % (differing, 2 * length, below))
    check(below >= 90, "the capture differs from the render by only %.1f dB" % below)


CASES = {
    "live_render_identity": case_live_render_identity,
}
