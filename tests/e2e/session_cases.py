"""Sessions through the real windows: a session saved with Ctrl+S in the save panel opens in a
new run with every track view showing the very pixels it showed; after a kill -9, klapo
--recover brings back the last autosave, and the start says how to recover, also after a plain
start and quit (which offers the work in an alert) and after another Klapo of the same user
has quit cleanly; the state rendered
with klapo --render, or with Ctrl+E while it plays, has its onsets on the pulse grid."""
import glob
import os
import signal
import time

import harness
from harness import Failure, check

SAVE_TITLE = "save the session: "
RENDER_TITLE = "render to a sound file: "
RECOVER_LINE = "the last run did not end cleanly; klapo --recover opens its autosave"
RECOVER_TITLE = "recover work"


def _autosaves(workdir):
    return glob.glob(os.path.join(workdir, ".local", "state", "klapo", "autosave*.klapo"))


def _settled(desktop, w):
    shots = [desktop.screenshot(w)]
    harness.wait_until(lambda: shots.append(desktop.screenshot(w)) or shots[-1].rgb == shots[-2].rgb, 3)
    return shots[-1]


def _differing(a, b):
    if (a.width, a.height) != (b.width, b.height):
        return -1
    return sum(1 for i in range(0, len(a.rgb), 3) if a.rgb[i:i + 3] != b.rgb[i:i + 3])


def _start_titled(ctx, desktop, workdir, title, args, tag):
    """A run whose main window has a session's title, not the plain one."""
    run = harness.Klapo(desktop, ctx.klapo, workdir, args=args, tag=tag)
    main = desktop.find_settled_window(title, 15)
    options = desktop.find_settled_window(harness.OPTIONS_TITLE, 15)
    if main is None or options is None:
        run.kill()
        raise Failure("no window \"%s\" (exit %s); output:\n%s" % (title, run.proc.poll(), run.stdout))
    run.main, run.options = main, options
    return run


def _name_in_panel(desktop, key, title, default, name):
    """Press the key of a save panel, wait for the panel, replace its default name and confirm."""
    desktop.key(key)
    panel = desktop.find_settled_window(title, 10)
    if panel is None:
        # What the screen and the window manager held instead, in the work folder kept.
        desktop.screenshot().save_png(os.path.join(desktop.workdir, "no-panel.png"))
        active = desktop.active_window()
        shown = ["%s%s" % (t, " (active)" if w.id == active else "")
                 for w, t in desktop.client_windows()]
    check(panel is not None, "%s showed no window \"%s\" (windows: %s)"
          % (key, title, shown if panel is None else ""))
    desktop.activate(panel)
    desktop.key(*(["BackSpace"] * len(default)))
    desktop.xdotool("type", "--delay", "50", name)
    desktop.key("Return")


def _make_music(cases, desktop, w):
    """Edits of several kinds: a stroke of events (with hits), a pan stroke, a loop point, a
    mute, a zoom. Each track ends with its events curve selected and track 0 active and
    focused, as a new run starts (which curve a view edits is no part of a session)."""
    desktop.click(w, *cases.cell(1, "pan"))
    cases.draw(desktop, w, 1, 100, 300, cases.Y_TOP)
    desktop.key("bracketright", "bracketright", "m")
    desktop.click(w, *cases.cell(1, "events"))
    desktop.click(w, 400, cases.row_y(2, 20), modifiers=("ctrl",))  # zoom track 2
    harness.wait_until(lambda: desktop.geometry(w)[3] == 519, 3)
    desktop.click(w, *cases.cell(0, "events"))
    cases.draw(desktop, w, 0, 40, 240, cases.Y_MIDDLE)
    desktop.click(w, *cases.cell(0, "events"))


def case_session_round_trip(ctx, workdir):
    """Ctrl+S in the real save panel, quit, klapo FILE.klapo: the main window's pixels are those
    it showed before saving."""
    import cases
    with harness.Desktop(workdir) as desktop:
        run = cases.start(ctx, desktop, workdir, args=[ctx.sound("kick.wav"), ctx.sound("snare.wav")])
        w = run.main
        desktop.activate(w)
        _make_music(cases, desktop, w)
        before = _settled(desktop, w)

        _name_in_panel(desktop, "ctrl+s", SAVE_TITLE, "untitled.klapo", "song")
        titled = desktop.find_window(harness.MAIN_TITLE + ": song", 10)
        check(titled is not None, "the title did not become \"%s: song\"" % harness.MAIN_TITLE)
        path = os.path.join(workdir, "song.klapo")
        check(os.path.exists(path), "no %s after saving" % path)
        print("  session file: %d bytes" % os.path.getsize(path))
        run.quit_cleanly("the saved run")

        again = _start_titled(ctx, desktop, workdir, harness.MAIN_TITLE + ": song", [path], "again")
        desktop.activate(again.main)
        after = _settled(desktop, again.main)
        differing = _differing(before, after)
        print("  pixels that differ after opening it again: %d" % differing)
        if differing != 0:
            before.save_png(os.path.join(ctx.out, "session-before.png"))
            after.save_png(os.path.join(ctx.out, "session-after.png"))
        check(differing == 0, "the reopened session shows %d other pixels" % differing)
        again.quit_cleanly("the reopened run")


def _crash_with_music(ctx, desktop, workdir):
    """A run that makes music, autosaves it and is killed with kill -9: how its main window
    looked."""
    import cases
    run = cases.start(ctx, desktop, workdir, args=[ctx.sound("kick.wav")], tag="crashing")
    w = run.main
    desktop.activate(w)
    _make_music(cases, desktop, w)
    before = _settled(desktop, w)
    # The autosave comes within 30 s of a change.
    check(harness.wait_until(lambda: _autosaves(workdir), 45), "no autosave within 45 s of a change")
    return run, before


def _recovered(ctx, desktop, workdir, before, name):
    """klapo --recover says why and shows the very pixels the crashed run showed."""
    import cases
    back = cases.start(ctx, desktop, workdir, args=["--recover"], tag="recovered")
    check(harness.wait_until(lambda: RECOVER_LINE in back.stdout, 5),
          "the start after kill -9 printed no recovery line:\n%s" % back.stdout)
    desktop.activate(back.main)
    after = _settled(desktop, back.main)
    differing = _differing(before, after)
    print("  pixels that differ after --recover: %d" % differing)
    if differing != 0:
        before.save_png(os.path.join(ctx.out, name + "-before.png"))
        after.save_png(os.path.join(ctx.out, name + "-after.png"))
    check(differing == 0, "the recovered state shows %d other pixels" % differing)
    back.quit_cleanly("the recovered run")


def case_session_recover(ctx, workdir):
    """kill -9 after a change: the next start says how to recover, and klapo --recover shows the
    state of the last autosave."""
    with harness.Desktop(workdir) as desktop:
        run, before = _crash_with_music(ctx, desktop, workdir)
        run.kill()
        _recovered(ctx, desktop, workdir, before, "recover")


def case_recover_after_plain_start(ctx, workdir):
    """kill -9 after a change, then a plain start: an alert offers the work; "not now" (Escape)
    and a quit without an edit leave it, and klapo --recover brings it back."""
    import cases
    with harness.Desktop(workdir) as desktop:
        run, before = _crash_with_music(ctx, desktop, workdir)
        run.kill()
        plain = cases.start(ctx, desktop, workdir, tag="plain")
        alert = desktop.find_settled_window(RECOVER_TITLE, 10)
        check(alert is not None, "the start after kill -9 showed no alert \"%s\" (output:\n%s)"
              % (RECOVER_TITLE, plain.stdout))
        desktop.activate(alert)
        desktop.key("Escape")
        check(harness.wait_until(lambda: desktop.find_window(RECOVER_TITLE, 0) is None, 5),
              "the alert stayed after Escape")
        plain.quit_cleanly("the plain run")
        _recovered(ctx, desktop, workdir, before, "plain-start")


def case_recover_beside_another_run(ctx, workdir):
    """Two Klapos of one user: one is killed with kill -9 while the other runs, then the other
    (with a change of its own) quits cleanly; klapo --recover brings back the killed one's work."""
    import cases
    with harness.Desktop(workdir) as desktop:
        run, before = _crash_with_music(ctx, desktop, workdir)
        other = harness.Klapo(desktop, ctx.klapo, workdir, args=[ctx.sound("snare.wav")],
                              tag="other")

        def mains():
            return sum(1 for _, t in desktop.client_windows() if t == harness.MAIN_TITLE)
        check(harness.wait_until(lambda: mains() == 2, 15),
              "the second run's window did not appear (output:\n%s)" % other.stdout)
        run.kill()
        other.proc.send_signal(signal.SIGTERM)
        rc = other.wait_exit(15)
        other.clock.stop()
        check(rc == 0, "the other run did not end cleanly on SIGTERM (exit %s)" % rc)
        print("  autosaves now: %s" % ", ".join(sorted(os.path.basename(p) for p in _autosaves(workdir))))
        _recovered(ctx, desktop, workdir, before, "beside")


def _write_click(path):
    """20 frames at 0.8, then 400 of silence: a sound whose onsets are plain to find."""
    import wave
    import struct
    with wave.open(path, "wb") as f:
        f.setnchannels(1)
        f.setsampwidth(2)
        f.setframerate(44100)
        f.writeframes(struct.pack("<420h", *([26214] * 20 + [0] * 400)))


def _start_with_clicks(ctx, desktop, workdir, first_step):
    """A run with the click in track 0 and events of 0.5 drawn from first_step to step 240 (a
    hit every other step), its main window active."""
    import cases
    click = os.path.join(workdir, "click.wav")
    _write_click(click)
    run = cases.start(ctx, desktop, workdir, args=[click])
    desktop.activate(run.main)
    desktop.click(run.main, *cases.cell(0, "events"))
    cases.draw(desktop, run.main, 0, first_step, 240, cases.Y_MIDDLE)
    return run


def _expected_hit_pulses(track, pulses):
    """The pulses on which the track enters a step with a hit, as the player counts them
    (positions are 32-bit floats, the sum compared unrounded)."""
    import struct

    def f32(x):
        return struct.unpack("<f", struct.pack("<f", x))[0]
    hits = set(track["hits"])
    position, speed = f32(track["position"]), f32(track["speed"])
    right, length = track["loopRight"], track["loopRight"] - track["loopLeft"]
    last, fired = None, []
    for n in range(pulses):
        step = int(position)
        if step != last:
            if step in hits:
                fired.append(n)
            last = step
        position = f32(position - length) if position + speed > right else f32(position + speed)
    return fired


def _left_onsets(path):
    """Frames where the left channel of a 24-bit stereo WAV rises above a tenth of full scale
    after silence."""
    import wave
    with wave.open(path, "rb") as f:
        check(f.getsampwidth() == 3 and f.getnchannels() == 2 and f.getframerate() == 44100,
              "the render is not 24-bit stereo at 44100 Hz")
        data = f.readframes(f.getnframes())
    onsets, above = [], False
    for frame in range(len(data) // 6):
        value = int.from_bytes(data[frame * 6:frame * 6 + 3], "little", signed=True) / 8388608.0
        if abs(value) > 0.1 and not above:
            onsets.append(frame)
        above = abs(value) > 0.1
    return onsets


def case_session_render(ctx, workdir):
    """A session made and saved through the real windows, rendered by klapo --render without a
    display: every hit's onset lies on the grid n x period within one sample."""
    import json
    import subprocess
    path = os.path.join(workdir, "song.klapo")
    with harness.Desktop(workdir) as desktop:
        run = _start_with_clicks(ctx, desktop, workdir, 40)
        _name_in_panel(desktop, "ctrl+s", SAVE_TITLE, "untitled.klapo", "song")
        check(harness.wait_until(lambda: os.path.exists(path), 10), "no %s after saving" % path)
        run.quit_cleanly("the saving run")

    session = json.load(open(path))
    period = session["micropulsePeriod"]
    pulses = 500
    expected = [round(n * period * 44100 / 1e6) for n in
                _expected_hit_pulses(session["tracks"][0], pulses)]
    check(len(expected) >= 10, "the stroke made %d hits on the grid's first %d pulses"
          % (len(expected), pulses))
    out = os.path.join(workdir, "song.wav")
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    render = subprocess.run([ctx.klapo, "--render", out, "--pulses", str(pulses), path],
                            env=env, cwd=workdir, capture_output=True, text=True, timeout=60)
    print("  " + render.stderr.strip().replace("\n", "\n  "))
    check(render.returncode == 0, "klapo --render ended with %d" % render.returncode)
    onsets = _left_onsets(out)
    print("  %d hits expected, %d onsets found" % (len(expected), len(onsets)))
    check(len(onsets) == len(expected), "%d onsets in the render, %d hits in the session"
          % (len(onsets), len(expected)))
    worst = max(abs(a - b) for a, b in zip(onsets, expected))
    print("  farthest onset from the grid: %d samples" % worst)
    check(worst <= 1, "an onset lies %d samples off the grid" % worst)


def case_render_key(ctx, workdir):
    """Ctrl+E while playing: the save panel, a name, then the alert "rendered NAME". The file
    holds one loop of track 0 from the playheads of the moment, every onset on the grid
    n x period within one sample and at the pulses of the drawn hits; playback went on."""
    import json
    import math
    out = os.path.join(workdir, "take.wav")
    with harness.Desktop(workdir) as desktop:
        # From the start of the row, so that the playheads meet hits while the render runs.
        run = _start_with_clicks(ctx, desktop, workdir, 2)
        w = run.main
        desktop.key("space")
        time.sleep(1.0)
        pressed = time.time()
        _name_in_panel(desktop, "ctrl+e", RENDER_TITLE, "untitled.wav", "take")
        alert = desktop.find_window("rendered take.wav", 60)
        check(alert is not None, "no alert \"rendered take.wav\" (output:\n%s)" % run.stdout)
        rendered = time.time()
        said = {line.split(" ", 1)[0]: (wall, line.strip()) for wall, line in run.stdout_lines
                if line.startswith(("rendering ", "rendered "))}
        check("rendered" in said, "no line \"rendered ...\" on standard output")
        print("  %s (%.2f s after \"rendering\")" % (said["rendered"][1], said["rendered"][0]
                                                     - said.get("rendering", said["rendered"])[0]))
        check(os.path.exists(out), "no %s after the alert" % out)
        desktop.activate(alert)
        desktop.key("Return")
        # The tracks as they are (the playheads have moved on, which the search below allows).
        desktop.activate(w)
        _name_in_panel(desktop, "ctrl+s", SAVE_TITLE, "untitled.klapo", "song")
        path = os.path.join(workdir, "song.klapo")
        check(harness.wait_until(lambda: os.path.exists(path), 10), "no %s after saving" % path)
        run.quit_cleanly("the rendering run")

    audio = run.audio()
    heard = [o for o in audio.onsets() if audio.frame_at_wall(pressed) <= o.frame
             <= audio.frame_at_wall(rendered + 1.0)]
    print("  %d hits played between Ctrl+E and a second after the alert" % len(heard))
    check(heard, "playback fell silent while the render ran")

    session = json.load(open(path))
    period = session["micropulsePeriod"]
    track = dict(session["tracks"][0])
    # The render's length: track 0 once round its loop.
    pulses = math.ceil((track["loopRight"] - track["loopLeft"]) / track["speed"])
    onsets = _left_onsets(out)
    grid = [round(n * period * 44100 / 1e6) for n in range(pulses + 1)]
    # Which playhead the render started from: the one whose hits fall on the onsets.
    matches = []
    for half_steps in range(2 * int(track["loopLeft"]), 2 * int(track["loopRight"])):
        track["position"] = half_steps / 2.0
        expected = [grid[n] for n in _expected_hit_pulses(track, pulses)]
        if len(expected) == len(onsets) and all(abs(a - b) <= 1 for a, b in zip(onsets, expected)):
            matches.append(track["position"])
    print("  %d onsets in %s; playheads that explain them: %s" % (len(onsets), out, matches[:4]))
    check(len(onsets) >= 10, "the stroke made only %d hits in the render" % len(onsets))
    check(matches, "the onsets are not the drawn hits on the grid n x period")


def case_render_display_lost(ctx, workdir):
    """The X server drops the program's connection while Ctrl+E renders in the process: the
    program ends and leaves neither the render nor its temporary beside it."""
    import json
    import math
    import struct
    import wave
    tone = os.path.join(workdir, "tone.wav")
    with wave.open(tone, "wb") as f:
        f.setnchannels(1)
        f.setsampwidth(2)
        f.setframerate(44100)
        f.writeframes(b"".join(struct.pack("<h", int(8000 * math.sin(i * 0.06)))
                               for i in range(44100 * 20)))
    # Ten minutes of eight voices sounding and gliding throughout: seconds of work.
    track = {"sound": tone, "muted": False, "zoomed": False, "lumpiness": 0, "freqRange": 2000,
             "glissTime": 40000, "speed": 0.01, "trackGain": 0.5, "position": 0.0,
             "loopLeft": 0, "loopRight": 649, "hits": list(range(650)), "events": [0.5] * 650,
             "pan": [0] * 650, "gain": [0.5] * 650,
             "freq": [1 if s % 2 else -1 for s in range(650)]}
    path = os.path.join(workdir, "song.klapo")
    with open(path, "w") as f:
        json.dump({"format": "klapo-session", "version": 1, "micropulsePeriod": 10000,
                   "activeTrack": 0, "tracks": [track] * 8}, f)

    def temporaries():
        return [n for n in os.listdir(workdir) if n.startswith("take.wav.")]
    with harness.Desktop(workdir) as desktop:
        run = _start_titled(ctx, desktop, workdir, harness.MAIN_TITLE + ": song", [path], "lost")
        desktop.activate(run.main)
        _name_in_panel(desktop, "ctrl+e", RENDER_TITLE, "song.wav", "take")
        check(harness.wait_until(lambda: temporaries(), 20),
              "the render made no temporary (output:\n%s)" % run.stdout)
        desktop.xdotool("windowkill", str(run.main.id))  # XKillClient: the server drops it
        rc = run.wait_exit(20)
        if rc is None:
            run.kill()
    left = sorted(temporaries() + (["take.wav"] if os.path.exists(os.path.join(workdir, "take.wav"))
                                   else []))
    print("  lost display while rendering: exit %s; left beside the render: %s" % (rc, left))
    check(rc not in (None, 0), "exit %s after the connection was lost" % rc)
    check(not left, "the cut render left %s" % left)


CASES = {
    "render_key": case_render_key,
    "render_display_lost": case_render_display_lost,
    "session_render": case_session_render,
    "session_round_trip": case_session_round_trip,
    "session_recover": case_session_recover,
    "recover_after_plain_start": case_recover_after_plain_start,
    "recover_beside_another_run": case_recover_beside_another_run,
}
