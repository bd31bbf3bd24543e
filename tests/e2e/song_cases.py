"""Songs through the real program: three scenes built with keys, chained A A B C with the song
keys and saved; klapo --render of the saved session (and Ctrl+E) holds every scene's hits at
its bars, to the sample, and the same song played live on a JACK dummy server of the case's
own holds the render's samples."""
import array
import math
import os
import shutil
import signal
import subprocess
import sys

import harness
import identity_cases
import session_cases
from harness import Skip, check

RATE = 44100
PERIOD_US = 20000                # 882 frames a pulse
PULSE_FRAMES = PERIOD_US * RATE // 1000000
# Track 0's loop: steps 0 to 31 at speed 1, 640 ms. Song mode stages each scene on the
# application's cursor tick, some time within the bar before its switch: a long bar keeps a
# loaded machine's late tick inside it.
BAR = 32
STEPS = 650
SHIFT = 4                        # each scene's hit lies this many steps after the one before

# The scene keys: a new scene as a copy of the current one, and scene n directly.
NEW_SCENE_KEY = "n"


def scene_key(n):
    return str(n)


def _write_session(path, click):
    tracks = [identity_cases._track(click, [0])] + [identity_cases._track(None, [])
                                                   for _ in range(7)]
    tracks[0]["loopRight"] = BAR - 1
    session = {"format": "klapo-session", "version": 1, "micropulsePeriod": PERIOD_US,
               "activeTrack": 0, "tracks": tracks}
    import json
    with open(path, "w") as f:
        json.dump(session, f, indent=2)


def _expected_pulses():
    """A A B C: scene k's hit on step k x SHIFT of each of its bars."""
    return [0, BAR, 2 * BAR + SHIFT, 3 * BAR + 2 * SHIFT]


class JackServer:
    """jackd -d dummy under a name of the case's own, at 44100 Hz."""

    def __init__(self, workdir):
        self.name = "klapo-e2e-%d" % os.getpid()
        self.log = open(os.path.join(workdir, "jackd.log"), "w")
        self.proc = None

    def __enter__(self):
        if shutil.which("jackd") is None:
            raise Skip("jackd is not installed (Debian package jackd2)")
        os.environ["JACK_DEFAULT_SERVER"] = self.name
        self.proc = subprocess.Popen(["jackd", "-R", "-n", self.name, "-d", "dummy", "-r",
                                      str(RATE), "-p", "256"], stdout=self.log,
                                     stderr=subprocess.STDOUT)

        def answers():
            return subprocess.run(["jack_lsp"], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL).returncode == 0
        check(harness.wait_until(lambda: self.proc.poll() is None and answers(), 20),
              "jackd -d dummy did not come up")
        return self

    def __exit__(self, *exc):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.log.close()


class JackRecorder:
    """The case's capture client (e2e_jack_capture) on klapo's two outputs."""

    def __init__(self, build, workdir):
        self.path = os.path.join(workdir, "live.f32")
        tool = os.path.join(build, "tests", "e2e", "e2e_jack_capture")
        check(os.access(tool, os.X_OK), "no %s (build the e2e_jack_capture target)" % tool)
        self.proc = subprocess.Popen([tool, self.path, "30"], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        check(line.strip() == "capturing", "the capture client did not connect: %r" % line)

    def stop(self, frames):
        """Records `frames` more on the server's timeline, then stops."""
        out, _ = self.proc.communicate("%d\n" % frames, timeout=30)
        check(self.proc.returncode in (0, 3), "the capture client ended with %d"
              % self.proc.returncode)
        if self.proc.returncode == 3:
            raise Skip("the capture's timeline jumped (a loaded machine): nothing to judge")
        samples = array.array("f")
        with open(self.path, "rb") as f:
            samples.frombytes(f.read())
        if sys.byteorder != "little":
            samples.byteswap()
        return samples[0::2], samples[1::2]


def _onsets(left, right, threshold=0.1):
    found = []
    for i in range(len(left)):
        loud = abs(left[i]) > threshold or abs(right[i]) > threshold
        quiet_before = i == 0 or (abs(left[i - 1]) <= threshold and abs(right[i - 1]) <= threshold)
        if loud and quiet_before:
            found.append(i)
    return found


def case_song_render_and_live(ctx, workdir):
    """Three scenes built by keys (a new scene, its hit moved by Right), chained A A B C with
    the song keys and saved: klapo --render of the session has every hit on its bar's pulse to
    the sample and ends with the last bar; song mode on a JACK dummy server plays it, stops by
    itself, and the capture holds the render's samples once aligned on the first hit."""
    click = os.path.join(workdir, "click.wav")
    identity_cases._write_pcm16(click, [0.8] * 20 + [0.0] * 100)
    path = os.path.join(workdir, "song.klapo")
    _write_session(path, click)
    with JackServer(workdir), harness.Desktop(workdir) as desktop:
        run = harness.Klapo(desktop, ctx.klapo, workdir, args=["--no-connect", path],
                            audio_driver="dummy", extra_env={"KLAPO_AUDIO": "jack"})
        run.wait_windows(main_title=harness.MAIN_TITLE + ": song")
        recorder = JackRecorder(ctx.build, workdir)
        w = run.main
        desktop.activate(w)
        # Track 0 the active one, its events curve the one the keys move.
        import cases  # it imports this module
        desktop.click(w, *cases.cell(0, "events"))
        for _ in range(2):
            desktop.key(NEW_SCENE_KEY)
            desktop.key(*(["Right"] * SHIFT))
        for scene in (1, 1, 2, 3):
            desktop.key(scene_key(scene), "a")
        check(harness.wait_until(lambda: "song: 1 1 2 3\n" in run.stdout, 10),
              "the chain is not 1 1 2 3; output:\n%s" % run.stdout)
        desktop.key("ctrl+s")
        check(harness.wait_until(lambda: '"chain"' in open(path).read(), 10),
              "the saved session holds no chain")
        # Ctrl+E renders the song too, from its first entry, whatever scene is current.
        take = os.path.join(workdir, "take.wav")
        session_cases._name_in_panel(desktop, "ctrl+e", session_cases.RENDER_TITLE,
                                     "song.wav", "take")
        alert = desktop.find_window("rendered take.wav", 60)
        check(alert is not None, "no alert \"rendered take.wav\" (output:\n%s)" % run.stdout)
        desktop.activate(alert)
        desktop.key("Return")
        check(harness.wait_until(lambda: desktop.find_window("rendered take.wav", 0) is None, 10),
              "the alert stayed")
        desktop.activate(w)
        desktop.key("j")
        check(harness.wait_until(lambda: "song mode: on\n" in run.stdout, 5), "no song mode")
        desktop.key("space")
        check(harness.wait_until(lambda: "song: ended\n" in run.stdout, 20),
              "the song did not end by itself; output:\n%s" % run.stdout)
        # Played through, the song leaves the session as it was saved: the title says so (a
        # session check comes every 500 ms), and the window closes without a question.
        check(harness.wait_until(lambda: " * " not in desktop.title(w), 5),
              "the song left the session changed: %s" % desktop.title(w))
        check("[scene 3/3]" in desktop.title(w), "the title does not show scene 3 again: %s"
              % desktop.title(w))
        # The last bar's sound is still ahead by the output latency: a second more of it.
        left_live, right_live = recorder.stop(RATE)
        missed = identity_cases._missed_deadlines(run)
        late = [line for _, line in run.stdout_lines if "pulses after its bar" in line]
        run.quit_cleanly("the playing run")

    out = os.path.join(workdir, "song.wav")
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    render = subprocess.run([ctx.klapo, "--render", out, "--format", "float", path], env=env,
                            cwd=workdir, capture_output=True, text=True, timeout=60)
    print("  " + render.stderr.strip().replace("\n", "\n  "))
    check(render.returncode == 0, "klapo --render ended with %d" % render.returncode)
    left, right = identity_cases._read_float_wav(out)

    # The render: each scene's hit at its bar, to the sample, and no more.
    made = _onsets(left, right)
    expected = [made[0] + p * PULSE_FRAMES for p in _expected_pulses()] if made else []
    print("  render: %d frames, onsets at %s" % (len(left), made))
    check(made == expected, "the render's onsets %s are not A A B C's %s" % (made, expected))
    body = 4 * BAR * PULSE_FRAMES
    check(body <= len(left) < body + 8192, "the render is %d frames, the song %d"
          % (len(left), body))
    keyed = session_cases._left_onsets(take)
    print("  Ctrl+E's render: onsets at %s" % keyed)
    check([f - keyed[0] for f in keyed] == [f - made[0] for f in made] if keyed else False,
          "Ctrl+E's render has onsets %s, not the song's %s" % (keyed, made))

    # Live: the same samples from the first onset on, unless the program said a loaded machine
    # kept it from queueing a scene in time.
    if late:
        raise Skip("the program was held up past a bar: %s" % late[0].strip())
    heard = _onsets(left_live, right_live)
    check(heard, "nothing in the live capture")
    start = heard[0] - made[0]
    window = [left_live[start + i] for i in range(len(left))] if start + len(left) <= len(
        left_live) else None
    check(window is not None, "the capture ends before the song's sound does")
    if any(math.isnan(v) for v in window):
        raise Skip("the capture missed cycles inside the song: nothing to judge")
    offsets = [a - b - start for a, b in zip(heard, made)]
    print("  live: onsets off the render's by %s" % offsets)
    if missed is not None:
        print("  the program missed deadlines: %d late sound commands (up to %d frames), the "
              "clock a period behind %d times" % missed)
        check(identity_cases._explained_by(missed, offsets), "the live onsets are off by more "
              "than the deadlines the program reports missed")
        return
    check(len(heard) == len(made) and all(d == 0 for d in offsets),
          "live onsets %s, the render's %s" % (heard, made))
    signal_power = difference = 0.0
    for ours, theirs in ((left_live, left), (right_live, right)):
        for i in range(len(theirs)):
            signal_power += theirs[i] * theirs[i]
            d = ours[start + i] - theirs[i]
            difference += d * d
    below = 10 * math.log10(signal_power / difference) if difference > 0 else float("inf")
    print("  the live song differs from the render by %.1f dB below the signal" % below)
    check(below >= 90, "the live song differs from the render by only %.1f dB" % below)


CASES = {
    "song_render_and_live": case_song_render_and_live,
}
