#!/usr/bin/python3
"""The real klapo across restarts, under Xvfb and openbox with its sound captured by SDL's disk
driver: start with a file on the command line, hear nothing until play, quit with the main
window's close button; then three more runs open both windows exactly where they were closed
(no creeping by the size of the window manager's decorations) and stay silent.

restart_e2e.py --klapo PATH [--out DIR]. Exit 0 passed, 1 failed, 77 skipped."""
import argparse
import os
import shutil
import struct
import sys
import time
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))

import capture  # noqa: E402
import cases  # noqa: E402
import harness  # noqa: E402
from harness import check  # noqa: E402

SKIP = 77


def write_click(path):
    """A short loud burst, then silence: every hit is a clear onset."""
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(44100)
        frames = [12000 if (i // 20) % 2 else -12000 for i in range(2205)]
        w.writeframes(struct.pack("<%dh" % len(frames), *frames))


def windows_of(run, desktop):
    """Both windows, looked up again: SDL may replace a window's X window once while it sets up
    drawing, so an id found at the very start can go stale."""
    run.wait_windows()
    time.sleep(0.5)
    main = desktop.find_window(harness.MAIN_TITLE, 5)
    options = desktop.find_window(harness.OPTIONS_TITLE, 5)
    check(main is not None and options is not None, "the windows went away")
    run.main, run.options = main, options
    return main, options


def silent_for(run, seconds):
    """Lets the program run for a while and returns the peak of everything captured so far."""
    time.sleep(seconds)
    audio = capture.Capture.read(run.audio_path)
    check(audio.frames > 0, "the disk audio driver captured nothing (%s)" % run.audio_path)
    return audio.peak()


def first_run(desktop, klapo, workdir, click):
    run = harness.Klapo(desktop, klapo, workdir, args=[click], tag="first")
    main, options = windows_of(run, desktop)
    check(cases.wait_stdout(run, "couldn't open settings file...\n"),
          "no \"couldn't open settings file...\" on the first start: %r" % run.stdout)
    check(desktop.geometry(main) == cases.MAIN_DEFAULT,
          "main window at %s, expected %s" % (desktop.geometry(main), cases.MAIN_DEFAULT))

    peak = silent_for(run, 1.0)
    print("  before play: peak %.4f" % peak)
    check(peak == 0.0, "sound before play (peak %.4f)" % peak)

    # Events on track 0, steps 3 to 12, then play for a few steps and stop.
    desktop.activate(main)
    cases.draw(desktop, main, 0, 2, 12, cases.Y_TOP)
    time.sleep(0.3)
    check(silent_for(run, 0.2) == 0.0, "drawing made sound before play")
    desktop.key("space")
    time.sleep(2.5)
    desktop.key("space")
    time.sleep(0.3)
    heard = capture.Capture.read(run.audio_path).onsets()
    print("  after play: %d onsets" % len(heard))
    check(len(heard) >= 3, "play gave %d hits, expected several" % len(heard))

    desktop.xdotool("windowmove", str(main.id), "310", "240")
    desktop.xdotool("windowmove", str(options.id), "60", "620")
    time.sleep(0.5)
    where = (desktop.geometry(main), desktop.geometry(options))
    print("  closed at: main %s, options %s" % where)
    check(where[0][:2] != cases.MAIN_DEFAULT[:2], "the window manager did not move the main window")
    rc = run.quit()
    check(rc == 0, "closing the main window did not end the program cleanly (exit %s)" % rc)
    prefs = os.path.join(run.config_home, "KlapoPrefs")
    check(os.path.isfile(prefs), "no settings file after the first run")
    leftovers = [n for n in os.listdir(run.config_home) if n != "KlapoPrefs"]
    check(not leftovers, "files left in the settings folder: %s" % leftovers)
    return run.config_home, where


def later_run(desktop, klapo, workdir, click, config_home, where, n):
    run = harness.Klapo(desktop, klapo, workdir, args=[click], config_home=config_home,
                        tag="run%d" % n)
    main, options = windows_of(run, desktop)
    got = (desktop.geometry(main), desktop.geometry(options))
    print("  run %d: main %s, options %s" % (n, got[0], got[1]))
    check("couldn't open settings file" not in run.stdout and "trouble" not in run.stdout,
          "run %d complained about the settings: %r" % (n, run.stdout))
    check(got == where, "run %d opened at %s, closed at %s" % (n, got, where))
    peak = silent_for(run, 0.8)
    check(peak == 0.0, "run %d made sound without play (peak %.4f)" % (n, peak))
    check(run.quit() == 0, "run %d did not end cleanly" % n)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--klapo", required=True)
    args = ap.parse_args()
    klapo = os.path.abspath(args.klapo)
    if not os.access(klapo, os.X_OK):
        print("SKIPPED: %s is not built" % klapo)
        return SKIP
    for tool in ("Xvfb", "openbox", "xdotool"):
        if shutil.which(tool) is None:
            print("SKIPPED: %s is not installed" % tool)
            return SKIP

    root = harness.temp_root()
    workdir = harness.workdir_for("restart", root)
    click = os.path.join(workdir, "click.wav")
    write_click(click)
    try:
        with harness.Desktop(workdir) as desktop:
            config_home, where = first_run(desktop, klapo, workdir, click)
            for n in (2, 3, 4):
                later_run(desktop, klapo, workdir, click, config_home, where, n)
    except harness.Failure as e:
        print("FAILED: %s\n(work folder kept: %s)" % (e, workdir))
        return 1
    print("PASSED")
    shutil.rmtree(root, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
