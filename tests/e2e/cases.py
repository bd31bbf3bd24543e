"""The end-to-end cases. Each one starts the real program on its own X desktop, drives it only
from outside and checks what a person would see or hear. Every case prints the figures it
measured, so the log of a run says what was heard and when."""
import os
import random
import shutil
import stat
import subprocess
import tempfile
import time

import capture
import harness
import identity_cases
import panel_cases
import scene_cases
import link_cases
import pixels
import quit_cases
import session_cases
import song_cases
import tempo_cases
import midi_cases
from harness import Failure, Skip, check

# Where things are in the main window (content coordinates): eight 52-pixel track rows, step s of
# a track in column 101 + s, the control column left of it, the control strip below.
TRACK_PITCH = 52
STEP_X0 = 101
PLAY_BUTTON = (220, 446)
NAME_ORIGIN = (375, 41)  # baseline origin of a track's name in its row

MAIN_DEFAULT = (50, 100, 753, 469)     # frame (50, 100, 802, 550); 468 + 1 rows after layout
OPTIONS_DEFAULT = (5, 100, 201, 201)   # frame (5, 100, 205, 300)

# Heights in a track row for curve values (not zoomed): level = 100 - (y - 1) * 2.
Y_TOP = 1      # events 1.0, pan +1, gain 1.0
Y_MIDDLE = 26  # events 0.5, pan 0, gain 0.5
Y_BOTTOM = 51  # events 0, pan -1, gain 0

PERIOD_MS = 125.0
# How far one hit may sit from its place, timed by the capture's own frames: the steady sink
# paces the disk driver by absolute deadlines, so a frame index is a clock, and every hit lands
# on its pulse's frame (to one frame of rounding). What is left for a hit to move by is a pulse
# anchored afresh after falling more than the 2 ms latency margin behind on a loaded machine,
# and a grid that keeps its places never moves by as much as 1 ms.
JITTER_MS = 1.0
STEP_MS = 250.0  # speed 0.5: one step every two pulses

SETTINGS_FILE = "KlapoPrefs"


class Context:
    def __init__(self, klapo, stamp, kit, out, build, version):
        self.klapo = klapo
        self.stamp = stamp
        self.kit = kit
        self.out = out
        self.build = build
        self.version = version

    def sound(self, name):
        return os.path.join(self.kit, name)


def row_y(track, y):
    return track * TRACK_PITCH + y


def step_x(step):
    return STEP_X0 + step


def cell(track, name):
    """Centre of a control-column cell of a track row."""
    x, y = {"events": (50, 8), "pan": (17, 25), "gain": (50, 25), "freq": (83, 25),
            "load": (17, 42), "clear": (50, 42), "mute": (83, 42)}[name]
    return (x, row_y(track, y))


def on_loop_handle(step, y):
    """Whether a press lands on a loop point's handle (10 x 5 at the bottom, default loop)."""
    return y >= Y_BOTTOM - 5 and (0 <= step <= 10 or 639 <= step <= 649)


def draw(desktop, window, track, first_step, last_step, y, stride=7):
    """A stroke across a track row: press on first_step's column (which is not written) and move
    to last_step's column at height y, so the steps from first_step toward last_step, without
    first_step itself, get y's value."""
    assert not on_loop_handle(first_step, y), "that press would drag a loop point"
    direction = 1 if last_step >= first_step else -1
    xs = list(range(step_x(first_step), step_x(last_step), stride * direction)) + [step_x(last_step)]
    desktop.drag(window, [(x, row_y(track, y)) for x in xs])


def wait_stdout(run, text, timeout=5):
    return harness.wait_until(lambda: text in run.stdout, timeout)


def start(ctx, desktop, workdir, **kw):
    run = harness.Klapo(desktop, ctx.klapo, workdir, **kw)
    run.wait_windows()
    return run


def save_failure_shot(ctx, desktop, name):
    try:
        desktop.screenshot().save_png(os.path.join(ctx.out, name + ".png"))
    except Exception:
        pass


# --- text on screen --------------------------------------------------------------------------

def text_stamp(ctx, text, size=10):
    """How the program's text engine inks `text`: (left, top, rows of coverage)."""
    out = subprocess.run([ctx.stamp, "VAGRounded BT", "Regular", str(size), text],
                         check=True, capture_output=True, text=True).stdout.split("\n")
    w, h, left, top = (int(v) for v in out[0].split())
    rows = [[int(v) for v in line.split()] for line in out[1:1 + h]]
    return left, top, rows


def text_score(image, stamp, origin, colour, inked_only=False):
    """How far the pixels at a baseline origin are from `colour` inked in the stamp's shape over
    black: the mean absolute difference per component (0 is a perfect match). inked_only looks
    only where the text has ink, for text that other drawing crosses."""
    left, top, rows = stamp
    total, n = 0, 0
    for r, row in enumerate(rows):
        for c, cov in enumerate(row):
            if inked_only and cov < 128:
                continue
            x, y = origin[0] + left + c, origin[1] - top + r
            if not (0 <= x < image.width and 0 <= y < image.height):
                return 255.0
            want = [(k * cov + 127) // 255 for k in colour]
            got = image.pixel(x, y)
            total += sum(abs(a - b) for a, b in zip(got, want))
            n += 3
    return total / max(n, 1)


def find_text(image, stamp, origin, colour, slack=2, inked_only=False):
    """Best match of the stamp within `slack` pixels of origin: (score, (x, y))."""
    best = (1e9, None)
    for dy in range(-slack, slack + 1):
        for dx in range(-slack, slack + 1):
            o = (origin[0] + dx, origin[1] + dy)
            s = text_score(image, stamp, o, colour, inked_only)
            if s < best[0]:
                best = (s, o)
    return best


TEXT_MATCH = 6.0  # mean error per component allowed for "this text is shown here"


def check_track_name(ctx, image, track, text, colour, slack=2):
    stamp = text_stamp(ctx, text)
    origin = (NAME_ORIGIN[0], row_y(track, NAME_ORIGIN[1]))
    score, where = find_text(image, stamp, origin, colour, slack)
    print("  track %d name %r: match error %.2f at %s" % (track, text, score, where))
    check(score <= TEXT_MATCH, "track %d does not show %r (best match error %.1f)" % (track, text, score))


def expect_track_name(ctx, desktop, window, track, text, colour, timeout=4):
    """The track shows `text` within `timeout` seconds (a load is answered asynchronously)."""
    stamp = text_stamp(ctx, text)
    origin = (NAME_ORIGIN[0], row_y(track, NAME_ORIGIN[1]))
    deadline = time.time() + timeout
    while True:
        score, where = find_text(desktop.screenshot(window), stamp, origin, colour)
        if score <= TEXT_MATCH or time.time() > deadline:
            break
        time.sleep(0.2)
    print("  track %d name %r: match error %.2f at %s" % (track, text, score, where))
    check(score <= TEXT_MATCH, "track %d does not show %r (best match error %.1f)" % (track, text, score))


def search_text(ctx, image, text, colours=(pixels.GREY,), size=10):
    """Where in the image `text` is inked, scanning every origin (slow; for small windows)."""
    stamp = text_stamp(ctx, text, size)
    left, top, rows = stamp
    best = (1e9, None, None)
    # Only origins that put the stamp's most inked pixel on a lit pixel are worth scoring.
    r, c = max(((r, c) for r, row in enumerate(rows) for c, _ in enumerate(row)),
               key=lambda rc: rows[rc[0]][rc[1]])
    for lx, ly in image.find(lambda p: max(p) > 100):
        origin = (lx - left - c, ly + top - r)
        for colour in colours:
            s = text_score(image, stamp, origin, colour)
            if s < best[0]:
                best = (s, origin, colour)
    return best


# --- sound -----------------------------------------------------------------------------------

def steps_heard(audio, onsets, play_wall, step_ms=STEP_MS):
    """Assign every onset to the step whose time it is nearest, counting from the play key
    (the playhead starts at step 0 and enters step s at s * step_ms)."""
    out = []
    for o in onsets:
        ms = (audio.wall_at(o.frame) - play_wall) * 1000.0
        out.append((int(round(ms / step_ms)), ms, o))
    return out


def timing_report(heard, step_ms=STEP_MS):
    """Offsets of each onset from its step's time, relative to the first; and the spacing."""
    if len(heard) < 2:
        return 0.0, 0.0
    s0, _, o0 = heard[0]
    errors = [capture.ms_between(o0, o) - (s - s0) * step_ms for s, _, o in heard]
    worst = max(abs(e) for e in errors)
    span = capture.ms_between(o0, heard[-1][2]) / (heard[-1][0] - s0)
    return worst, span


# --- the cases -------------------------------------------------------------------------------

def case_help_version(ctx, workdir):
    """klapo --help and --version answer on standard output and start nothing."""
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    for flag, must in (("--help", "--version"), ("--version", ctx.version)):
        try:
            p = subprocess.run([ctx.klapo, flag], capture_output=True, text=True, timeout=10, env=env)
        except subprocess.TimeoutExpired:
            raise Failure("klapo %s did not return within 10 s" % flag)
        print("  klapo %s -> rc %d, %r" % (flag, p.returncode, p.stdout.strip()[:200]))
        check(p.returncode == 0, "klapo %s exited with %d" % (flag, p.returncode))
        check(must in p.stdout, "klapo %s does not mention %r on standard output" % (flag, must))
    check("klapo" in subprocess.run([ctx.klapo, "--help"], capture_output=True, text=True,
                                    env=env).stdout.lower(), "--help does not name the program")


def case_kit(ctx, workdir):
    """The drum kit made at build time sits next to the program: eight short 16-bit 44.1 kHz
    WAV files that start and end in silence and peak at -12 dBFS, so that all eight tracks
    hitting at once at the default gain (0.5) stay below full scale."""
    import math
    import struct
    import wave
    names = sorted(os.listdir(ctx.kit))
    print("  %s: %s" % (ctx.kit, names))
    check(names == sorted(["kick.wav", "snare.wav", "closed-hat.wav", "open-hat.wav", "clap.wav",
                           "rim.wav", "tom.wav", "cowbell.wav"]), "the kit holds %s" % names)
    check(os.path.dirname(ctx.kit) == os.path.dirname(ctx.klapo), "the kit is not beside the program")
    # The program's folder, where the open panel starts, holds only the program and its kit.
    beside = sorted(os.listdir(os.path.dirname(ctx.klapo)))
    print("  %s: %s" % (os.path.dirname(ctx.klapo), beside))
    check(beside == ["klapo", "sounds"], "the program's folder holds %s" % beside)
    together = []
    for name in names:
        with wave.open(os.path.join(ctx.kit, name)) as w:
            n = w.getnframes()
            fmt = (w.getsampwidth(), w.getframerate(), w.getnchannels())
            data = struct.unpack("<%dh" % (n * w.getnchannels()), w.readframes(n))
        together.extend([0.0] * (len(data) - len(together)))
        for i, v in enumerate(data):
            together[i] += 0.5 * v / 32768.0
        peak = max(abs(v) for v in data) / 32768.0
        seconds = n / 44100.0
        edge = max(abs(data[0]), abs(data[-1])) / 32768.0
        print("  %-15s %.3f s, peak %.3f, first/last sample %.4f" % (name, seconds, peak, edge))
        check(fmt == (2, 44100, 1), "%s is %s, not 16-bit 44.1 kHz mono" % (name, fmt))
        check(0.05 < seconds < 1.0, "%s lasts %.2f s" % (name, seconds))
        check(0.24 < peak <= 0.26, "%s peaks at %.3f, not at -12 dBFS" % (name, peak))
        check(edge < 0.01, "%s does not start and end in silence (%.3f)" % (name, edge))
    # One hit of every sound at the same moment, each at the default gain 0.5 (centre pan
    # leaves both channels at full level): what the mixer sums before its clamp.
    mix = max(abs(v) for v in together)
    print("  all eight at the default gain together: peak %.3f (%.1f dBFS)"
          % (mix, 20 * math.log10(mix)))
    check(mix < 0.8, "eight tracks hitting together at the default gain peak at %.3f" % mix)


def peak_of_first(run, seconds, timeout=10):
    """The peak of the first `seconds` of what the program played, once the capture holds them."""
    want = int(seconds * 44100)
    check(harness.wait_until(lambda: capture.Capture.read(run.audio_path).frames >= want, timeout),
          "the disk audio driver captured less than %.1f s (%s)" % (seconds, run.audio_path))
    return capture.Capture.read(run.audio_path).peak(0, want)


def case_first_start(ctx, workdir):
    """First start without settings, a sound named on the command line: the diagnostic line, both
    windows at their default frames, nothing heard without play; closing the main window writes
    the settings and nothing else there; each later start opens where they were, silent."""
    rim = ctx.sound("rim.wav")
    with harness.Desktop(workdir) as desktop:
        run = start(ctx, desktop, workdir, args=[rim], tag="first")
        check(wait_stdout(run, "couldn't open settings file...\n"),
              "no \"couldn't open settings file...\" line; output: %r" % run.stdout)
        main = desktop.geometry(run.main)
        options = desktop.geometry(run.options)
        print("  first start: main %s, options %s" % (main, options))
        later = harness.Later()
        later.check(main == MAIN_DEFAULT, "main window at %s, expected %s" % (main, MAIN_DEFAULT))
        later.check(options == OPTIONS_DEFAULT, "options window at %s, expected %s" % (options, OPTIONS_DEFAULT))
        peak = peak_of_first(run, 0.5)
        later.check(peak == 0.0, "sound before play (peak %.4f)" % peak)

        # The user moves both windows, then closes the main window.
        desktop.xdotool("windowmove", str(run.main.id), "300", "260")
        desktop.xdotool("windowmove", str(run.options.id), "40", "600")
        # The program hears of each move before the close request that comes after it.
        harness.wait_until(lambda: desktop.geometry(run.main) != main
                           and desktop.geometry(run.options) != options, 5)
        moved_main = desktop.geometry(run.main)
        moved_options = desktop.geometry(run.options)
        print("  moved to: main %s, options %s" % (moved_main, moved_options))
        check(moved_main != main and moved_options != options, "the window manager did not move the windows")
        run.quit_cleanly()
        prefs = os.path.join(run.config_home, SETTINGS_FILE)
        check(os.path.isfile(prefs) and os.path.getsize(prefs) > 0, "no settings file at %s" % prefs)
        check("couldn't write settings" not in run.stdout, "writing the settings failed")
        leftovers = [n for n in os.listdir(run.config_home) if n != SETTINGS_FILE]
        check(not leftovers, "files left in the settings folder: %s" % leftovers)

        for n in (2, 3):
            again = start(ctx, desktop, workdir, args=[rim], config_home=run.config_home,
                          tag="run%d" % n)
            peak = peak_of_first(again, 0.5)
            g_main = desktop.geometry(again.main)
            g_options = desktop.geometry(again.options)
            print("  start %d: main %s, options %s" % (n, g_main, g_options))
            check("couldn't open settings file" not in again.stdout and "trouble" not in again.stdout,
                  "start %d complained about the settings: %r" % (n, again.stdout))
            check(g_main == moved_main, "start %d: main window at %s, closed at %s" % (n, g_main, moved_main))
            check(g_options == moved_options,
                  "start %d: options window at %s, closed at %s" % (n, g_options, moved_options))
            later.check(peak == 0.0, "start %d made sound without play (peak %.4f)" % (n, peak))
            again.quit_cleanly("start %d" % n)
        later.done()


def case_draw_and_play(ctx, workdir):
    """Load a generated WAV from the command line, draw events, pan and gain on track 0 with the
    mouse, press space: the hits come at the drawn steps' times (125 ms period, speed 0.5: a step
    every 250 ms) with the drawn pan and gain; space again stops them."""
    rim = ctx.sound("rim.wav")
    with harness.Desktop(workdir) as desktop:
        run = start(ctx, desktop, workdir, args=[rim])
        w = run.main
        desktop.activate(w)
        expect_track_name(ctx, desktop, w, 0, "0: rim.wav", pixels.RED)

        # events 1.0 on steps 12..31: a hit on every step from 13 (step 12 is up to chance)
        draw(desktop, w, 0, 11, 31, Y_TOP)
        desktop.key("p")
        draw(desktop, w, 0, 11, 21, Y_BOTTOM)  # steps 12..21 hard left
        draw(desktop, w, 0, 21, 31, Y_TOP)     # steps 22..31 hard right
        desktop.key("g")
        draw(desktop, w, 0, 11, 21, Y_TOP)     # steps 12..21 full gain
        draw(desktop, w, 0, 21, 31, Y_MIDDLE)  # steps 22..31 half gain
        desktop.key("e")
        shot = desktop.screenshot(w)
        shot.save_png(os.path.join(ctx.out, "draw_and_play.png"))
        bars = shot.count(pixels.near(pixels.DARK_BLUE, 30), step_x(13), row_y(0, 11), step_x(31), row_y(0, 41))
        print("  hit-bar pixels on steps 13..31: %d" % bars)
        check(bars >= 19 * 25, "the drawn events show no hit bars")

        time.sleep(0.5)
        silent_until = time.time()
        desktop.key("space")
        play_wall = time.time()
        time.sleep(6.9)  # to step ~27
        desktop.key("space")
        stop_wall = time.time()
        time.sleep(1.5)
        run.quit_cleanly()

        audio = run.audio()
        onsets = audio.onsets()
        print("  capture: %.2f s, file/wall rate %.4f, %d onsets" % (audio.frames / 44100.0, audio.wall_scale(), len(onsets)))
        before = [o for o in onsets if o.frame < audio.frame_at_wall(silent_until)]
        check(not before, "sound before play was pressed: %s" % before)
        stop_frame = audio.frame_at_wall(stop_wall)
        late = [o for o in onsets if o.frame > stop_frame + int(0.15 * 44100)]
        check(not late, "hits after space stopped playback: %s" % late)

        heard = steps_heard(audio, onsets, play_wall)
        for s, ms, o in heard:
            print("    step %3d at %8.1f ms (expected %7.1f)  L %.3f R %.3f" % (s, ms, s * STEP_MS, o.left, o.right))
        steps = [s for s, _, _ in heard]
        last = steps[-1] if steps else -1
        check(set(steps) <= set(range(12, 32)), "hits at steps that hold no events: %s" % steps)
        check(len(steps) == len(set(steps)), "a step fired twice: %s" % steps)
        check(last >= 24, "playback stopped too early to judge (last step %d)" % last)
        missing = [s for s in range(13, last + 1) if s not in steps]
        check(not missing, "no hit at drawn steps %s" % missing)
        worst, spacing = timing_report(heard)
        lag = heard[0][1] - heard[0][0] * STEP_MS
        print("  spacing %.2f ms per step (expected 250), worst offset %.2f ms, first hit %.1f ms after its pulse"
              % (spacing, worst, lag))
        check(abs(spacing - STEP_MS) < 3.0, "steps are %.2f ms apart, expected 250" % spacing)
        check(worst < JITTER_MS, "a hit is %.2f ms off its step's time" % worst)

        left_half = [o for s, _, o in heard if 12 <= s <= 21]
        right_half = [o for s, _, o in heard if 22 <= s <= 31]
        for o in left_half:
            check(o.right < 0.05 * o.left, "a hit panned hard left sounds on the right: %s" % o)
        for o in right_half:
            check(o.left < 0.05 * o.right, "a hit panned hard right sounds on the left: %s" % o)
        full = sum(o.left for o in left_half) / len(left_half)
        half = sum(o.right for o in right_half) / len(right_half)
        print("  level at gain 1.0: %.3f, at gain 0.5: %.3f (ratio %.3f)" % (full, half, half / full))
        check(0.22 < full < 0.27, "a hit at gain 1.0 peaks at %.3f, the file at 0.251" % full)
        check(abs(half / full - 0.5) < 0.05, "gain 0.5 plays at %.3f of gain 1.0" % (half / full))


def case_open_panel(ctx, workdir):
    """make install's layout: the program finds its kit beside itself. The load cell opens the
    panel in the program's folder; keys pick sounds/rim.wav; the track shows it and plays it."""
    prefix = os.path.join(workdir, "prefix")
    # As make install does it.
    p = subprocess.run(["cmake", "--install", ctx.build, "--prefix", prefix, "--strip"],
                       capture_output=True, text=True)
    check(p.returncode == 0, "cmake --install failed: %s" % p.stderr)
    binary = os.path.join(prefix, "bin", "klapo")
    check(os.path.islink(binary), "bin/klapo is not a link")
    home = os.path.realpath(binary)
    kit = sorted(os.listdir(os.path.join(os.path.dirname(home), "sounds")))
    print("  installed %s, kit %s" % (home, kit))
    check(len(kit) == 8, "the installed kit holds %s" % kit)
    for f in ("share/applications/klapo.desktop", "share/icons/hicolor/scalable/apps/klapo.svg",
              "share/icons/hicolor/48x48/apps/klapo.png", "share/man/man1/klapo.1",
              "share/metainfo/org.klapo.Klapo.metainfo.xml"):
        check(os.path.isfile(os.path.join(prefix, f)), "not installed: %s" % f)
    sections = subprocess.run(["readelf", "-S", "-W", home], capture_output=True, text=True).stdout
    check(".text" in sections and ".symtab" not in sections and ".debug_info" not in sections,
          "the installed program is not stripped")

    with harness.Desktop(workdir) as desktop:
        ctx_run = harness.Klapo(desktop, binary, workdir)
        run = ctx_run
        run.wait_windows()
        w = run.main
        desktop.activate(w)
        desktop.click(w, *cell(2, "load"))
        panel = desktop.find_settled_window("open a soundfile: ", 5)
        check(panel is not None, "the open panel \"open a soundfile: \" did not appear")
        def lists_sounds():
            return search_text(ctx, desktop.screenshot(panel), "sounds/", (pixels.GREY, (255, 255, 255), pixels.GREEN))[0] <= TEXT_MATCH
        harness.wait_until(lists_sounds, 5)
        shot = desktop.screenshot(panel)
        shot.save_png(os.path.join(ctx.out, "open_panel.png"))
        # The panel shows the program's folder and lists "..", the folder "sounds/", then, once
        # "show all" lists what is not a sound file, the file "klapo", one under the other.
        desktop.click(panel, 200, 304)
        def lists_program():
            listed = desktop.screenshot(panel)
            listed = listed.crop(0, 24, listed.width - 1, listed.height - 1)
            return search_text(ctx, listed, "klapo", (pixels.GREY,))[0] <= TEXT_MATCH
        harness.wait_until(lists_program, 5)
        shot = desktop.screenshot(panel)
        colours = (pixels.GREY, (255, 255, 255), pixels.GREEN)
        folder = os.path.dirname(home)
        score, where, _ = search_text(ctx, shot.crop(0, 0, shot.width - 1, 24), folder, colours)
        print("  panel shows the folder %r: error %.2f at %s" % (folder, score, where))
        check(score <= TEXT_MATCH, "the panel is not in the program's folder %s" % folder)
        score, sounds_at, _ = search_text(ctx, shot, "sounds/", colours)
        print("  panel lists 'sounds/': error %.2f at %s" % (score, sounds_at))
        check(score <= TEXT_MATCH, "the panel does not list the folder sounds/")
        below = shot.crop(0, sounds_at[1] + 2, shot.width - 1, sounds_at[1] + 20)
        score, where, _ = search_text(ctx, below, "klapo", colours)
        print("  panel lists 'klapo' under it: error %.2f at %s" % (score, where))
        check(score <= TEXT_MATCH and where[0] == sounds_at[0], "the panel does not list the file klapo under sounds/")
        # Down past ".." to "sounds/", Enter opens it; down past ".." to rim.wav, Enter confirms.
        desktop.activate(panel)
        desktop.key("Down", "Down", "Return")
        def lists_rim():
            listed = desktop.screenshot(panel)
            listed = listed.crop(0, 24, listed.width - 1, listed.height - 1)
            return search_text(ctx, listed, "rim.wav", colours)[0] <= TEXT_MATCH
        check(harness.wait_until(lists_rim, 5), "Enter on sounds/ did not list rim.wav")
        desktop.key(*(["Down"] * (2 + kit.index("rim.wav"))), "Return")
        check(harness.wait_until(lambda: not desktop.is_viewable(panel), 3), "the panel did not close")
        desktop.activate(w)
        expect_track_name(ctx, desktop, w, 2, "2: rim.wav", pixels.RED)

        draw(desktop, w, 2, 0, 12, Y_TOP)
        desktop.key("space")
        time.sleep(3.2)
        desktop.key("space")
        time.sleep(0.3)
        run.quit_cleanly()
        onsets = run.audio().onsets()
        print("  %d hits heard from the panel's file" % len(onsets))
        check(len(onsets) >= 10, "the sound chosen in the panel plays %d hits" % len(onsets))


def case_drop(ctx, workdir):
    """A file dropped on track 4 from outside through XDND loads there; a dropped text file
    brings the alert with its exact text, and track 4 then shows "4: empty" and plays nothing."""
    import xdnd_drop
    text_file = os.path.join(workdir, "notes.txt")
    with open(text_file, "w") as f:
        f.write("this is not a sound\n")
    with harness.Desktop(workdir) as desktop:
        run = start(ctx, desktop, workdir)
        w = run.main
        desktop.activate(w)
        drop_at = (400, row_y(4, 20))
        source = xdnd_drop.DragSource(desktop.name)
        source.drop(w.id, drop_at[0], drop_at[1], [ctx.sound("rim.wav")])
        expect_track_name(ctx, desktop, w, 4, "4: rim.wav", pixels.RED)
        draw(desktop, w, 4, 0, 30, Y_TOP)

        source.drop(w.id, drop_at[0], drop_at[1], [text_file, ctx.sound("kick.wav")])
        alert = desktop.find_settled_window("can't load file", 5)
        check(alert is not None, "no alert \"can't load file\" after dropping a text file")
        alert_colours = (pixels.GREY, (255, 255, 255), (0, 0, 0), pixels.RED, pixels.GREEN)
        harness.wait_until(lambda: search_text(ctx, desktop.screenshot(alert), "oki.", alert_colours)[0] <= TEXT_MATCH, 5)
        shot = desktop.screenshot(alert)
        shot.save_png(os.path.join(ctx.out, "alert.png"))
        for text in ("i can't load that. is it a soundfile? is it too big?", "oki."):
            score, where, colour = search_text(ctx, shot, text, colours=alert_colours)
            print("  alert shows %r: error %.2f at %s" % (text, score, where))
            check(score <= TEXT_MATCH, "the alert does not show %r" % text)
        check(wait_stdout(run, "InitCheck() failed.\n"), "no \"InitCheck() failed.\" line")
        desktop.activate(alert)
        desktop.key("Return")
        check(harness.wait_until(lambda: not desktop.is_viewable(alert), 3), "Enter did not dismiss the alert")
        desktop.activate(w)
        expect_track_name(ctx, desktop, w, 4, "4: empty", pixels.RED)

        desktop.key("space")
        play_wall = time.time()
        time.sleep(3.0)
        desktop.key("space")
        time.sleep(0.3)
        run.quit_cleanly()
        audio = run.audio()
        after = [o for o in audio.onsets() if o.frame > audio.frame_at_wall(play_wall)]
        print("  hits after play with the failed file: %d" % len(after))
        check(not after, "track 4 still plays after a failed load: %s" % after)


def case_zoom(ctx, workdir):
    """Ctrl+click zooms a track: the window grows by 50 pixels, the track's data area doubles;
    a second Ctrl+click restores it."""
    with harness.Desktop(workdir) as desktop:
        run = start(ctx, desktop, workdir)
        w = run.main
        desktop.activate(w)
        heights = [desktop.geometry(w)[3]]
        desktop.click(w, 400, row_y(3, 20), modifiers=("ctrl",))
        harness.wait_until(lambda: desktop.geometry(w)[3] != heights[0], 3)
        heights.append(desktop.geometry(w)[3])
        shot = desktop.screenshot(w)
        shot.save_png(os.path.join(ctx.out, "zoomed.png"))
        desktop.click(w, 400, row_y(3, 20), modifiers=("ctrl",))
        harness.wait_until(lambda: desktop.geometry(w)[3] != heights[1], 3)
        heights.append(desktop.geometry(w)[3])
        print("  window heights: %s" % heights)
        check(heights == [469, 519, 469], "window heights %s, expected 469, 519, 469" % heights)
        # Zoomed, track 3's data frame runs from row 156 to 258 and the strip's play button moved.
        frame_rows = [y for y in range(150, 270) if pixels.near(pixels.BLUE, 30)(shot.pixel(400, y))]
        print("  blue frame rows at x=400 around track 3: %s" % frame_rows)
        check(156 in frame_rows and 258 in frame_rows, "track 3's zoomed data frame is not 156 to 258")
        ring = shot.count(pixels.near(pixels.GREEN, 40), 200, 466 + 15, 240, 466 + 45)
        check(ring > 40, "the play button did not move down with the zoomed track")
        run.quit_cleanly()


def case_undo(ctx, workdir):
    """Ctrl+Z takes back a stroke with its hits: the window shows exactly the pixels it showed
    before the stroke; Ctrl+Shift+Z brings the stroke back, pixel for pixel."""
    with harness.Desktop(workdir) as desktop:
        run = start(ctx, desktop, workdir)
        w = run.main
        desktop.activate(w)
        desktop.click(w, *cell(0, "events"))  # track 0 active and focused, as the stroke leaves it

        def settled():
            shots = [desktop.screenshot(w)]
            harness.wait_until(lambda: shots.append(desktop.screenshot(w)) or shots[-1].rgb == shots[-2].rgb, 3)
            return shots[-1]

        before = settled()
        draw(desktop, w, 0, 40, 200, Y_TOP)
        # The release turns the events into hit bars: only then is the stroke complete.
        check(harness.wait_until(lambda: desktop.screenshot(w).count(
            pixels.near(pixels.DARK_BLUE, 30), step_x(150), row_y(0, 11), step_x(160), row_y(0, 41)) > 100, 3),
              "the stroke's hits are not drawn")
        drawn = settled()
        changed = sum(1 for i in range(0, len(drawn.rgb), 3) if drawn.rgb[i:i + 3] != before.rgb[i:i + 3])
        print("  pixels the stroke changed: %d" % changed)
        check(changed > 1000, "the stroke changed only %d pixels" % changed)

        desktop.key("ctrl+z")
        same = harness.wait_until(lambda: desktop.screenshot(w).rgb == before.rgb, 3)
        if not same:
            desktop.screenshot(w).save_png(os.path.join(ctx.out, "undo-after.png"))
            before.save_png(os.path.join(ctx.out, "undo-before.png"))
        check(same, "after Ctrl+Z the window differs from before the stroke")
        desktop.key("ctrl+shift+z")
        check(harness.wait_until(lambda: desktop.screenshot(w).rgb == drawn.rgb, 3),
              "after Ctrl+Shift+Z the window differs from the drawn stroke")
        run.quit_cleanly()


def case_scale(ctx, workdir):
    """KLAPO_SCALE=2 shows every window twice as large with whole pixels: the main window is
    1506 x 938 and, halved, the very picture of an unscaled run; a stroke drawn at doubled
    positions writes the same steps, and both runs keep the same settings."""
    def session(desktop, scale, tag):
        os.makedirs(os.path.join(workdir, tag + "-config"), exist_ok=True)
        run = start(ctx, desktop, workdir, extra_env={"KLAPO_SCALE": str(scale)}, tag=tag,
                    config_home=os.path.join(workdir, tag + "-config"))
        w = run.main
        desktop.activate(w)
        desktop.click(w, *(v * scale for v in cell(1, "pan")))

        def settled():
            shots = [desktop.screenshot(w)]
            harness.wait_until(lambda: shots.append(desktop.screenshot(w)) or shots[-1].rgb == shots[-2].rgb, 3)
            return shots[-1]

        size = desktop.geometry(w)[2:]
        start_shot = settled()
        xs = [step_x(s) for s in range(30, 400, 9)]
        points = [(x, row_y(1, 10 + (x * 7) % 38)) for x in xs]
        desktop.drag(w, [(x * scale, y * scale) for x, y in points])
        # The last point's pan dot sits under the pointer once the last move is drawn.
        last_x, last_y = points[-1]
        check(harness.wait_until(lambda: pixels.near((255, 255, 0), 40)(
            desktop.screenshot(w).pixel(last_x * scale, last_y * scale)), 3),
              "scale %d: the stroke's last pan dot is not drawn" % scale)
        stroke_shot = settled()
        run.quit_cleanly()
        with open(os.path.join(workdir, tag + "-config", SETTINGS_FILE), "rb") as f:
            settings = f.read()
        return size, start_shot, stroke_shot, settings

    def halved(image):
        """Every 2 x 2 block must be one colour; the picture of the blocks' colours."""
        rows = []
        for y in range(0, image.height, 2):
            row = bytearray()
            for x in range(0, image.width, 2):
                block = {image.pixel(x + dx, y + dy) for dx in (0, 1) for dy in (0, 1)}
                check(len(block) == 1, "the 2 x 2 block at (%d, %d) holds %s" % (x, y, block))
                row += bytes(block.pop())
            rows.append(bytes(row))
        return pixels.Image(image.width // 2, image.height // 2, b"".join(rows))

    with harness.Desktop(workdir, width=2000, height=1400) as desktop:
        size1, start1, stroke1, settings1 = session(desktop, 1, "plain")
        size2, start2, stroke2, settings2 = session(desktop, 2, "scaled")
    print("  main window: %s unscaled, %s at scale 2" % (size1, size2))
    check(size1 == (753, 469), "the unscaled window is %s" % (size1,))
    check(size2 == (1506, 938), "the scaled window is %s, not 1506 x 938" % (size2,))
    for name, one, two in (("start", start1, start2), ("stroke", stroke1, stroke2)):
        small = halved(two)
        if small.rgb != one.rgb:
            one.save_png(os.path.join(ctx.out, "scale-%s-1.png" % name))
            two.save_png(os.path.join(ctx.out, "scale-%s-2.png" % name))
        check(small.rgb == one.rgb, "%s: the scaled window halved differs from the unscaled one" % name)
    check(stroke1.rgb != start1.rgb, "the stroke drew nothing")
    check(settings1 == settings2, "the scaled run stored other settings than the unscaled one")


def case_help(ctx, workdir):
    """F1 in the main window opens the help window in the program's colours; Page Down scrolls
    it, Escape closes it, '?' in the options window opens it again and F1 closes it."""
    with harness.Desktop(workdir) as desktop:
        run = start(ctx, desktop, workdir)
        desktop.activate(run.main)
        desktop.key("F1")
        help_window = desktop.find_settled_window("Klapo help", 5)
        check(help_window is not None, "F1 opened no window titled \"Klapo help\"")
        desktop.activate(help_window)
        top = desktop.screenshot(help_window)
        top.save_png(os.path.join(ctx.out, "help.png"))
        size = (top.width, top.height)
        grey = top.count(pixels.near(pixels.GREY, 60))
        green = top.count(pixels.near(pixels.GREEN, 60))
        print("  help window %s: %d grey and %d green text pixels" % (size, grey, green))
        check(size == (601, 421), "the help window is %s" % (size,))
        check(top.count(lambda p: p == (0, 0, 0)) > 0.8 * top.width * top.height, "the help window is not black")
        check(grey > 2000 and green > 200, "the help window shows too little text")
        score, _ = find_text(top, text_stamp(ctx, "Mouse, in a track"), (10, 20), pixels.GREEN)
        print("  first heading's match: %.2f" % score)
        check(score < TEXT_MATCH, "the first heading is not at the top")

        desktop.key("Next")
        scrolled = harness.wait_until(lambda: desktop.screenshot(help_window).rgb != top.rgb, 3)
        check(scrolled, "Page Down did not scroll the help")
        desktop.screenshot(help_window).save_png(os.path.join(ctx.out, "help-scrolled.png"))
        desktop.key("Escape")
        check(harness.wait_until(lambda: not desktop.is_viewable(help_window), 3), "Escape did not close the help")

        desktop.activate(run.options)
        desktop.key("question")
        again = desktop.find_settled_window("Klapo help", 5)
        check(again is not None, "'?' in the options window did not open the help")
        desktop.activate(again)
        desktop.key("F1")
        check(harness.wait_until(lambda: not desktop.is_viewable(again), 3), "F1 did not close the help")
        run.quit_cleanly()


def case_transport(ctx, workdir):
    """The play button starts and stops playback; the micropulse slider pulled to its right end
    shows 1.000000 second and the hits then come every two seconds (speed 0.5)."""
    # On a loaded machine the program handles a click or a drag some time after xdotool has
    # sent it: each step waits until the window shows that it has, and times what follows from
    # that moment.
    def face(colour):
        """The button's pixels in that colour, when it shows that face (0 otherwise)."""
        count = desktop.screenshot(w).count(pixels.near(colour, 40), 200, 431, 240, 461)
        return count if count > 40 else 0

    def slider_score(value):
        stamp = text_stamp(ctx, label % value)
        return find_text(desktop.screenshot(w), stamp, text_at, pixels.GREY)

    def shows(what, seen):
        if not seen:
            save_failure_shot(ctx, desktop, "transport-" + what)
        return seen

    with harness.Desktop(workdir) as desktop:
        run = start(ctx, desktop, workdir, args=[ctx.sound("rim.wav")])
        w = run.main
        desktop.activate(w)
        draw(desktop, w, 0, 0, 649, Y_TOP, stride=40)
        label = "micropulse speed: %s second"
        text_at = (255, 441)  # the slider's text baseline: strip (250, 10) + (5, 15)
        score, where = slider_score("0.125000")
        print("  slider reads %r: error %.2f at %s" % (label % "0.125000", score, where))
        check(score <= TEXT_MATCH, "the micropulse slider does not read %r" % (label % "0.125000"))

        desktop.click(w, *PLAY_BUTTON)
        play_wall = time.time()
        red = harness.wait_until(lambda: face(pixels.RED), 5)
        print("  play button red pixels while playing: %d" % red)
        check(shows("play", red), "the play button does not show its red \"stop\" face while playing")
        shot = desktop.screenshot(w)
        time.sleep(2.2)  # about nine hits at 0.125 s

        # Pull the slider's red thumb beyond its right end.
        thumb = shot.find(pixels.near(pixels.RED, 40), 250, 426, 550, 456)
        check(thumb, "no red thumb on the micropulse slider")
        tx = sum(x for x, _ in thumb) // len(thumb)
        ty = sum(y for _, y in thumb) // len(thumb)
        # The period changes all through the drag: hits from its start on are not at 0.125 s.
        drag_wall = time.time()
        desktop.drag(w, [(tx, ty), (tx + 60, ty), (tx + 200, ty), (740, ty)])
        reads = harness.wait_until(lambda: slider_score("1.000000")[0] <= TEXT_MATCH, 5)
        slow_wall = time.time()  # the slider, and with it the period, is at its right end
        score, where = slider_score("1.000000")
        print("  slider reads %r: error %.2f at %s" % (label % "1.000000", score, where))
        check(shows("slow", reads), "the slider at its right end does not read 1.000000 second")
        time.sleep(6.6)  # three hits two seconds apart
        desktop.click(w, *PLAY_BUTTON)
        green = harness.wait_until(lambda: face(pixels.GREEN), 5)
        stop_wall = time.time()  # the button shows the player stopped
        check(shows("stop", green), "the play button does not show its green \"play\" face after stopping")
        time.sleep(2.5)  # a stretch in which no hit may come
        run.quit_cleanly()

        audio = run.audio()
        onsets = audio.onsets()
        walls = [audio.wall_at(o.frame) for o in onsets]
        fast = [o for o, t in zip(onsets, walls) if play_wall < t < drag_wall]
        slow = [o for o, t in zip(onsets, walls) if t > slow_wall + 0.3]
        gaps_fast = [capture.ms_between(a, b) for a, b in zip(fast, fast[1:])]
        gaps_slow = [capture.ms_between(a, b) for a, b in zip(slow, slow[1:])]
        print("  at 0.125 s: %d hits, gaps %.1f to %.1f ms; at 1 s: %d hits, gaps %s ms"
              % (len(fast), min(gaps_fast or [0]), max(gaps_fast or [0]), len(slow),
                 ["%.1f" % g for g in gaps_slow]))
        check(len(fast) >= 7 and all(abs(g - 2 * PERIOD_MS) < JITTER_MS for g in gaps_fast),
              "hits at period 0.125 s are not 250 ms apart: %s" % gaps_fast)
        check(len(slow) >= 3 and all(abs(g - 2000.0) < JITTER_MS for g in gaps_slow),
              "hits at period 1 s are not 2000 ms apart: %s" % gaps_slow)
        late = [t for t in walls if t > stop_wall + 0.15]
        check(not late, "hits after the play button stopped playback: %d" % len(late))


def case_options_window(ctx, workdir):
    """Closing the options window only hides it and the program plays on; 'o' in the main
    window brings it back where it was."""
    with harness.Desktop(workdir) as desktop:
        run = start(ctx, desktop, workdir)
        opt = run.options
        where = desktop.geometry(opt)
        desktop.activate(opt)
        desktop.close(opt)
        check(harness.wait_until(lambda: not desktop.is_viewable(opt), 3), "the options window did not close")
        time.sleep(0.5)
        check(run.proc.poll() is None, "closing the options window ended the program")
        check(desktop.is_viewable(run.main), "closing the options window closed the main window")
        desktop.activate(run.main)
        desktop.key("o")
        back = desktop.find_settled_window(harness.OPTIONS_TITLE, 3)
        check(back is not None, "'o' did not bring the options window back")
        print("  options window at %s, back at %s" % (where, desktop.geometry(back)))
        check(desktop.geometry(back) == where, "the options window came back at %s, not at %s"
              % (desktop.geometry(back), where))
        run.quit_cleanly()


OPTION_LABELS = ["event lumpiness: 0.0 - 1.0", "freq. offset range: +-0Hz-5000Hz",
                 "gliss time: 0.0 - 1.0 second", "track speed: 0% - 100%", "track gain: 0.0 - 1.0"]
OPTION_PITCH = 40   # slider row r starts at y = 40 r, x = 20
OPTION_THUMB_BOTTOM = 30  # the thumb's bottom row (its green focus line) in a slider row


def option_focus_lines(shot):
    """Green focus-line pixels under each option slider's thumb."""
    return [shot.count(pixels.near(pixels.GREEN, 40), 20, r * OPTION_PITCH + OPTION_THUMB_BOTTOM,
                       200, r * OPTION_PITCH + OPTION_THUMB_BOTTOM) for r in range(5)]


def check_option_texts(ctx, shot, positions):
    """Every option slider shows its whole label in grey and its thumb's position in red."""
    for r, (label, position) in enumerate(zip(OPTION_LABELS, positions)):
        row = shot.crop(20, r * OPTION_PITCH, 200, r * OPTION_PITCH + OPTION_THUMB_BOTTOM)
        score, where = find_text(row, text_stamp(ctx, label), (5, 15), pixels.GREY, slack=3)
        print("  slider %d label %r: error %.2f at %s" % (r, label, score, where))
        check(score <= TEXT_MATCH, "the options window does not show %r whole" % label)
        value = "%1.2f" % position
        score, where, _ = search_text(ctx, row, value, colours=(pixels.RED,))
        print("  slider %d thumb %r: error %.2f at %s" % (r, value, score, where))
        check(score <= TEXT_MATCH, "slider %d's thumb does not show %s" % (r, value))


def case_options_keys(ctx, workdir):
    """The options window's texts are readable, and it takes keys without a click: its first
    slider has the focus (the green line) once the window is active, Space there stops playback,
    Tab moves to the next slider and the arrow keys move that one."""
    def play_face(colour):
        return desktop.screenshot(w).count(pixels.near(colour, 40), 200, 431, 240, 461) > 40

    def focus_on(row):
        lines = option_focus_lines(desktop.screenshot(opt))
        return lines[row] >= 20 and sum(lines) == lines[row]

    with harness.Desktop(workdir) as desktop:
        run = start(ctx, desktop, workdir, args=[ctx.sound("rim.wav")])
        w, opt = run.main, run.options
        desktop.activate(w)
        draw(desktop, w, 0, 11, 400, Y_TOP, stride=40)
        desktop.key("space")
        check(harness.wait_until(lambda: play_face(pixels.RED), 5),
              "space in the main window did not start playback")

        desktop.activate(opt)
        focused = harness.wait_until(lambda: focus_on(0), 5)
        shot = desktop.screenshot(opt)
        shot.save_png(os.path.join(ctx.out, "options_active.png"))
        print("  focus line pixels per slider after activation: %s" % option_focus_lines(shot))
        check(focused, "the first slider does not show the focus")
        check_option_texts(ctx, shot, [0.5, 0.1, 0.0, 0.5, 1.0])

        desktop.key("space")
        check(harness.wait_until(lambda: play_face(pixels.GREEN), 5),
              "space in the options window did not stop playback")
        stopped_wall = time.time()  # the play button shows the player stopped

        desktop.key("Tab", "Right", "Right", "Right")
        moved = harness.wait_until(lambda: focus_on(1) and search_text(
            ctx, desktop.screenshot(opt).crop(20, OPTION_PITCH, 200, OPTION_PITCH + OPTION_THUMB_BOTTOM),
            "0.13", colours=(pixels.RED,))[0] <= TEXT_MATCH, 5)
        shot = desktop.screenshot(opt)
        shot.save_png(os.path.join(ctx.out, "options_keys.png"))
        print("  focus line pixels per slider after Tab: %s" % option_focus_lines(shot))
        check(moved, "Tab and Right did not move the second slider to 0.13 with the focus")
        check_option_texts(ctx, shot, [0.5, 0.13, 0.0, 0.5, 1.0])
        time.sleep(1.0)  # a stretch of sound in which nothing may play
        run.quit_cleanly()
        audio = run.audio()
        late = [o for o in audio.onsets() if o.frame > audio.frame_at_wall(stopped_wall) + int(0.1 * 44100)]
        print("  hits after the options window's space: %d" % len(late))
        check(not late, "hits after space in the options window stopped playback: %d" % len(late))


def case_speed_and_sync(ctx, workdir):
    """The options window's speed slider changes a track's speed audibly, and 'y' puts every
    playhead on track 0's."""
    rim = ctx.sound("rim.wav")
    with harness.Desktop(workdir) as desktop:
        run = start(ctx, desktop, workdir, args=[rim, rim])
        w, opt = run.main, run.options
        desktop.activate(w)
        # Track 0: hits on every step, hard left.
        draw(desktop, w, 0, 0, 649, Y_TOP, stride=40)
        desktop.key("p")
        draw(desktop, w, 0, 650, 0, Y_BOTTOM, stride=40)  # from column 751: steps 649..0
        # Track 1: hits on steps 21..60, hard right, and stopped (speed 0) so it never gets there.
        draw(desktop, w, 1, 20, 60, Y_TOP)
        desktop.key("p")
        draw(desktop, w, 1, 20, 60, Y_TOP)
        speed_row_y = 3 * 40 + 10
        desktop.activate(opt)
        desktop.click(opt, 21, speed_row_y)  # far left: speed 0 for track 1, the active track
        desktop.screenshot(opt).save_png(os.path.join(ctx.out, "options_stopped.png"))
        desktop.activate(w)
        desktop.click(w, *cell(1, "events"))

        desktop.key("space")
        play_wall = time.time()
        time.sleep(7.6)  # track 0 near step 30, inside track 1's hits
        desktop.key("y")
        sync_wall = time.time()
        time.sleep(1.2)
        # Track 0 at full speed: click its row's events cell, then the speed slider's right end.
        desktop.click(w, *cell(0, "events"))
        desktop.activate(opt)  # the main window's default place covers most of it
        desktop.click(opt, 199, speed_row_y)
        fast_wall = time.time()
        desktop.screenshot(opt).save_png(os.path.join(ctx.out, "options_fast.png"))
        time.sleep(2.5)
        desktop.activate(w)
        desktop.key("space")
        time.sleep(0.3)
        run.quit_cleanly()

        audio = run.audio()
        onsets = audio.onsets()
        # track 0 is hard left, track 1 hard right; a hit of both at once sounds on both sides
        lefts = [o for o in onsets if o.left > 0.05]
        rights = [o for o in onsets if o.right > 0.05]
        sync_frame = audio.frame_at_wall(sync_wall)
        fast_frame = audio.frame_at_wall(fast_wall)
        print("  %d hits on the left (track 0), %d on the right (track 1)" % (len(lefts), len(rights)))
        check(len(rights) == 1, "track 1 (speed 0) should sound exactly once, after the sync: %s" % rights)
        after_key = (audio.wall_at(rights[0].frame) - sync_wall) * 1000.0
        print("  track 1 sounded %.1f ms after 'y'" % after_key)
        check(0 <= after_key < 200, "track 1 sounded %.1f ms after 'y', expected within one pulse and the latency" % after_key)

        def spacing(group):
            gaps = [capture.ms_between(a, b) for a, b in zip(group, group[1:])]
            return sum(gaps) / len(gaps), max(abs(g - sum(gaps) / len(gaps)) for g in gaps)

        slow = [o for o in lefts if o.frame < fast_frame - 4410]
        fast = [o for o in lefts if o.frame > fast_frame + 22050]
        slow_gap, slow_dev = spacing(slow)
        fast_gap, fast_dev = spacing(fast)
        print("  track 0 at speed 0.5: %.2f ms apart (worst %.2f ms off, %d hits); at speed 1.0: %.2f ms apart (worst %.2f, %d hits)"
              % (slow_gap, slow_dev, len(slow), fast_gap, fast_dev, len(fast)))
        check(abs(slow_gap - 2 * PERIOD_MS) < 3, "speed 0.5 hits are %.2f ms apart, expected 250" % slow_gap)
        check(abs(fast_gap - PERIOD_MS) < 3, "speed 1.0 hits are %.2f ms apart, expected 125" % fast_gap)
        check(slow_dev < JITTER_MS and fast_dev < JITTER_MS, "uneven hits: %.2f / %.2f ms off" % (slow_dev, fast_dev))


def _works(ctx, desktop, run, label, later):
    """The instrument works: a drawn stroke plays as hits (or, with no device, the playhead
    moves and the play button turns red)."""
    w = run.main
    desktop.activate(w)
    draw(desktop, w, 0, 0, 40, Y_TOP)
    desktop.key("space")
    time.sleep(2.6)
    shot = desktop.screenshot(w)
    desktop.key("space")
    red_ring = shot.count(pixels.near(pixels.RED, 40), 200, 416 + 15, 240, 416 + 45)
    # red columns right of the left loop line at step 0: the playhead
    heads = [x for x in range(step_x(2), step_x(60)) if pixels.near(pixels.RED, 40)(shot.pixel(x, 30))]
    print("  %s: play button red pixels %d, playhead at %s" % (label, red_ring, heads))
    later.check(red_ring > 40, "%s: the play button did not show \"stop\" while playing" % label)
    later.check(heads and heads[0] >= step_x(8), "%s: the playhead is not shown moving (%s)" % (label, heads))
    time.sleep(0.3)


def case_robust_start(ctx, workdir):
    """A garbage settings file, a FIFO in its place, an unreadable settings folder, no audio
    device: the program starts, prints its lines, and works."""
    rim = ctx.sound("rim.wav")
    later = harness.Later()
    with harness.Desktop(workdir) as desktop:
        # 1. Random bytes where the settings file should be.
        cfg = os.path.join(workdir, "garbage-config")
        os.makedirs(cfg)
        with open(os.path.join(cfg, SETTINGS_FILE), "wb") as f:
            f.write(random.Random(8).randbytes(300))
        run = start(ctx, desktop, workdir, args=[rim], config_home=cfg, tag="garbage")
        for line in ("trouble unflattening message\n", "trouble reading klapoWindowRect\n",
                     "trouble reading optionWindowRect\n"):
            check(wait_stdout(run, line, 3), "garbage settings: no %r; output %r" % (line, run.stdout))
        later.check(desktop.geometry(run.main) == MAIN_DEFAULT, "garbage settings: main window at %s, not at its default frame" % (desktop.geometry(run.main),))
        _works(ctx, desktop, run, "garbage settings", later)
        run.quit_cleanly()
        hits = run.audio().onsets()
        print("  garbage settings: %d hits heard" % len(hits))
        check(len(hits) >= 8, "garbage settings: %d hits heard" % len(hits))

        # 2. A FIFO where the settings file should be: opening it must not wait for a writer.
        cfg = os.path.join(workdir, "fifo-config")
        os.makedirs(cfg)
        os.mkfifo(os.path.join(cfg, SETTINGS_FILE))
        run = start(ctx, desktop, workdir, config_home=cfg, tag="fifo")
        check(wait_stdout(run, "couldn't open settings file...\n", 3),
              "FIFO settings: no \"couldn't open settings file...\"; output %r" % run.stdout)
        later.check(desktop.geometry(run.main) == MAIN_DEFAULT, "FIFO settings: main window at %s, not at its default frame" % (desktop.geometry(run.main),))
        run.quit_cleanly("FIFO settings")

        # 3. A settings folder the program may not read or write. Root reads everything, so
        # as root the program runs as nobody, from a world-readable copy beside its capture.
        place, program, sound, wrapper = workdir, ctx.klapo, rim, []
        if os.geteuid() == 0:
            place = tempfile.mkdtemp(prefix="klapo-e2e-nobody-")
            os.chmod(place, 0o777)
            program = os.path.join(place, "klapo")
            sound = os.path.join(place, "rim.wav")
            shutil.copy2(ctx.klapo, program)
            shutil.copy2(rim, sound)
            os.chmod(program, 0o755)
            os.chmod(sound, 0o644)
            wrapper = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"]
        cfg = os.path.join(place, "locked-config")
        os.makedirs(cfg)
        os.chmod(cfg, 0)
        command = wrapper + [program, sound]
        run = harness.Klapo(desktop, command[0], place, args=command[1:], config_home=cfg, tag="locked")
        run.wait_windows()
        check(wait_stdout(run, "couldn't open settings file...\n", 3),
              "locked settings: no \"couldn't open settings file...\"; output %r" % run.stdout)
        later.check(desktop.geometry(run.main) == MAIN_DEFAULT, "locked settings: main window at %s, not at its default frame" % (desktop.geometry(run.main),))
        _works(ctx, desktop, run, "locked settings", later)
        run.quit_cleanly("locked settings")
        check("couldn't write settings...\n" in run.stdout,
              "locked settings: no \"couldn't write settings...\" at quit; output %r" % run.stdout)
        os.chmod(cfg, 0o755)
        check(not os.listdir(cfg), "locked settings: something was written into the locked folder")
        hits = run.audio().onsets()
        print("  locked settings: %d hits heard" % len(hits))
        check(len(hits) >= 8, "locked settings: %d hits heard" % len(hits))
        if place != workdir:
            shutil.rmtree(place, ignore_errors=True)

        # 4. No audio device. The audio start fails and takes SDL's audio down again on the
        # application thread while the main thread brings up SDL video: the preload holds the
        # first of them inside SDL and reports the other should it walk in meanwhile.
        order = os.path.join(ctx.build, "lib", "libklapo_sdl_start_order.so")
        check(os.path.exists(order), "no %s (build the klapo_sdl_start_order target)" % order)
        # The window says so too, in its title, from the start.
        run = harness.Klapo(desktop, ctx.klapo, workdir, args=[rim],
                            audio_driver="klapo-no-such-driver", extra_env={"LD_PRELOAD": order},
                            tag="nodevice")
        run.wait_windows(main_title=harness.MAIN_TITLE + " [no audio]")
        check(wait_stdout(run, "no audio device, playing silently\n", 3),
              "no device: no \"no audio device, playing silently\"; output %r" % run.stdout)
        _works(ctx, desktop, run, "no audio device", later)
        run.quit_cleanly()
        with open(run.stderr_path) as f:
            overlaps = [line for line in f if line.startswith("sdl start order:")]
        check(not overlaps, "no device: SDL started on two threads at once: %s" % overlaps)
    later.done()


def case_screenshot(ctx, workdir):
    """The whole kit on the command line lands in tracks 0 to 7 in order; the picture of the
    playing instrument goes into the README."""
    names = ["kick.wav", "snare.wav", "closed-hat.wav", "open-hat.wav", "clap.wav", "rim.wav",
             "tom.wav", "cowbell.wav"]
    with harness.Desktop(workdir) as desktop:
        run = start(ctx, desktop, workdir, args=[ctx.sound(n) for n in names])
        w = run.main
        desktop.activate(w)
        for i, n in enumerate(names):
            expect_track_name(ctx, desktop, w, i, "%d: %s" % (i, n), pixels.RED if i == 0 else pixels.GREY)
        strokes = [(0, [(0, 649, 38)]), (1, [(0, 649, 45)]), (2, [(0, 649, 10)]),
                   (3, [(0, 200, 40), (200, 420, 18), (420, 649, 44)]), (4, [(0, 649, 42)]),
                   (5, [(100, 500, 30)]), (6, [(0, 649, 45)]), (7, [(300, 649, 35)])]
        for track, parts in strokes:
            for a, b, y in parts:
                draw(desktop, w, track, a, b, y, stride=25)
        for track, y in ((1, 10), (3, 44), (5, 20)):
            desktop.click(w, *cell(track, "pan"))
            draw(desktop, w, track, 0, 649, y, stride=60)
        desktop.click(w, *cell(2, "gain"))
        draw(desktop, w, 2, 0, 325, 5, stride=60)
        draw(desktop, w, 2, 325, 649, 30, stride=60)
        desktop.click(w, *cell(6, "freq"))
        draw(desktop, w, 6, 0, 649, 12, stride=60)
        desktop.click(w, *cell(0, "events"))
        desktop.key("space")
        time.sleep(6.0)
        shot = desktop.screenshot(w)
        path = os.path.join(ctx.out, "klapo.png")
        shot.save_png(path)
        desktop.key("space")
        print("  screenshot: %s" % path)
        run.quit_cleanly()
        audio = run.audio()
        hits = audio.onsets(threshold=0.05, quiet_ms=1.0)
        print("  %d hits heard from eight tracks in 6 s" % len(hits))
        check(len(hits) > 10, "eight drawn tracks play %d hits" % len(hits))
        clamped = sum(1 for ch in (audio.left, audio.right) for v in ch if abs(v) >= 0.999)
        print("  peak of the eight tracks playing: %.3f, samples at the clamp: %d"
              % (audio.peak(), clamped))
        check(clamped == 0, "eight tracks of the kit hit the output clamp %d times" % clamped)


CASES = {
    "kit": case_kit,
    "help_version": case_help_version,
    "first_start": case_first_start,
    "draw_and_play": case_draw_and_play,
    "open_panel": case_open_panel,
    "drop": case_drop,
    "zoom": case_zoom,
    "undo": case_undo,
    "scale": case_scale,
    "help": case_help,
    "transport": case_transport,
    "options_window": case_options_window,
    "options_keys": case_options_keys,
    "speed_and_sync": case_speed_and_sync,
    "robust_start": case_robust_start,
    "screenshot": case_screenshot,
}
CASES.update(quit_cases.CASES)
CASES.update(session_cases.CASES)
CASES.update(identity_cases.CASES)
CASES.update(link_cases.CASES)
CASES.update(panel_cases.CASES)
CASES.update(tempo_cases.CASES)
CASES.update(midi_cases.CASES)
CASES.update(scene_cases.CASES)
CASES.update(song_cases.CASES)
