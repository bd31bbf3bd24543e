"""The file panels through the real windows: each lists its own kind of file (and the rest after
"show all"), a typed key finds a name, Space previews a sound (heard in the capture before any
play), a proposed name has its stem selected, a typed path saves there, the wheel scrolls, and
a new run starts each panel in the folder it was left in."""
import os

import capture
import harness
import pixels
from harness import check

SOUND_TITLE = "open a soundfile: "
SAVE_TITLE = "save the session: "
OPEN_TITLE = "open a session: "
COLOURS = (pixels.GREY, pixels.RED, (255, 255, 255))

# The panel's list (window coordinates): rows of 14 pixels from y = 22, text baseline 10 below.
ROW0_BASELINE = 32
ROW_PITCH = 14
# The middle of "show all", left of "cancel" in the bottom row.
SHOW_ALL = (200, 304)


def _panel(desktop, key_or_click, title):
    key_or_click()
    panel = desktop.find_settled_window(title, 10)
    check(panel is not None, "no panel \"%s\"" % title)
    desktop.activate(panel)
    return panel


def _shows(ctx, desktop, panel, text, top=None, rows=None, colours=COLOURS):
    """Where the panel shows `text` in one of the colours (rows: only in that band of list
    rows; top: only above that line): the score and the origin of the best match."""
    import cases
    shot = desktop.screenshot(panel)
    if rows is not None:
        y0 = ROW0_BASELINE + rows[0] * ROW_PITCH - 11
        y1 = ROW0_BASELINE + rows[1] * ROW_PITCH + 3
        shot = shot.crop(0, y0, shot.width - 1, y1)
    elif top is not None:
        shot = shot.crop(0, 0, shot.width - 1, top)
    score, where, _ = cases.search_text(ctx, shot, text, colours)
    return score, where


def _expect(ctx, desktop, panel, text, label, timeout=5, **kw):
    """The panel shows `text` within `timeout` seconds (keys and clicks are answered
    asynchronously)."""
    import cases
    found = []
    harness.wait_until(lambda: found.append(_shows(ctx, desktop, panel, text, **kw))
                       or found[-1][0] <= cases.TEXT_MATCH, timeout)
    score, where = found[-1]
    print("  %s: %r error %.2f at %s" % (label, text, score, where))
    check(score <= cases.TEXT_MATCH, "%s: the panel does not show %r" % (label, text))


def _absent(ctx, desktop, panel, text, label, **kw):
    import cases
    score, _ = _shows(ctx, desktop, panel, text, **kw)
    print("  %s: %r not shown (best error %.2f)" % (label, text, score))
    check(score > cases.TEXT_MATCH, "%s: the panel shows %r" % (label, text))


def case_file_panel(ctx, workdir):
    """Each panel lists its own kind of file and remembers its folder across runs; type-ahead,
    preview, the save panel's selected stem, typed paths and the wheel work as a person uses
    them."""
    import cases
    songs = os.path.join(workdir, "songs")
    os.makedirs(songs)
    for i in range(40):
        open(os.path.join(songs, "s%d.klapo" % (100 + i)), "w").close()
    open(os.path.join(songs, "notes.txt"), "w").close()
    config = os.path.join(workdir, "config")
    os.makedirs(config)
    program_folder = os.path.dirname(os.path.realpath(ctx.klapo))
    sounds = os.path.join(program_folder, "sounds")

    with harness.Desktop(workdir) as desktop:
        run = harness.Klapo(desktop, ctx.klapo, workdir, config_home=config, tag="first")
        run.wait_windows()
        w = run.main
        desktop.activate(w)

        # The sound panel in the program's folder: "sounds/", not the program itself, until
        # "show all".
        panel = _panel(desktop, lambda: desktop.click(w, *cases.cell(0, "load")), SOUND_TITLE)
        _expect(ctx, desktop, panel, "sounds/", "sound panel", rows=(1, 1))
        _absent(ctx, desktop, panel, "klapo", "sound panel, filtered", rows=(2, 2))
        desktop.click(panel, *SHOW_ALL)  # "show all"
        _expect(ctx, desktop, panel, "klapo", "sound panel, all files", rows=(2, 2))
        desktop.click(panel, *SHOW_ALL)  # "show fewer"

        # Type-ahead into sounds/, then to rim.wav; Space plays it before anything is played.
        desktop.key("s", "Return")
        _expect(ctx, desktop, panel, sounds, "into sounds/", top=20)
        desktop.key("r")
        _expect(ctx, desktop, panel, "rim.wav", "type-ahead selected", rows=(6, 6),
                colours=(pixels.RED,))
        # Nothing has played yet, so whatever the capture holds is the preview.
        desktop.key("space")
        heard = harness.wait_until(
            lambda: capture.Capture.read(run.audio_path).onsets(), 10, interval=0.3)
        print("  %d onsets after Space in the panel (nothing was played)" % len(heard or []))
        check(heard, "the preview was not heard")
        desktop.key("Return")
        check(harness.wait_until(lambda: not desktop.is_viewable(panel), 3),
              "the sound panel did not close")
        desktop.activate(w)
        cases.expect_track_name(ctx, desktop, w, 0, "0: rim.wav", pixels.RED)

        # The save panel proposes "untitled.klapo" with "untitled" selected: typing replaces
        # it and keeps the ending.
        panel = _panel(desktop, lambda: desktop.key("ctrl+s"), SAVE_TITLE)
        desktop.xdotool("type", "--delay", "50", "groove")
        desktop.key("Return")
        check(harness.wait_until(lambda: os.path.exists(os.path.join(workdir, "groove.klapo")), 5),
              "no groove.klapo after typing over the proposed name (folder: %s)"
              % sorted(os.listdir(workdir)))
        check(not any(n.startswith("untitled") for n in os.listdir(workdir)),
              "a file named after the proposed name: %s" % sorted(os.listdir(workdir)))

        # A typed path: into songs/, under the name typed there.
        desktop.activate(w)
        panel = _panel(desktop, lambda: desktop.key("ctrl+shift+s"), SAVE_TITLE)
        desktop.xdotool("type", "--delay", "50", "songs/take")
        desktop.key("Return")
        take = os.path.join(songs, "take.klapo")
        check(harness.wait_until(lambda: os.path.exists(take), 5),
              "no songs/take.klapo after typing a path (songs: %d files, folder: %s)"
              % (len(os.listdir(songs)), sorted(os.listdir(workdir))))

        # The session panel lists sessions only; the wheel scrolls it three rows a notch.
        desktop.activate(w)
        panel = _panel(desktop, lambda: desktop.key("ctrl+o"), OPEN_TITLE)
        _expect(ctx, desktop, panel, "s100.klapo", "session panel", rows=(1, 1))
        desktop.move(panel, 200, 150)
        desktop.xdotool("click", "5")
        desktop.xdotool("click", "5")
        check(harness.wait_until(
            lambda: _shows(ctx, desktop, panel, "s105.klapo", rows=(0, 0))[0] <= cases.TEXT_MATCH, 3),
            "two notches of the wheel did not bring s105.klapo to the top row")
        _expect(ctx, desktop, panel, "s105.klapo", "after two notches", rows=(0, 0))
        desktop.key("End")
        _expect(ctx, desktop, panel, "take.klapo", "the last entry", rows=(18, 18))
        _absent(ctx, desktop, panel, "notes.txt", "session panel, filtered")
        desktop.key("Escape")
        run.quit_cleanly("the first run")

        # A new run: the sound panel starts in sounds/, where it was left.
        run = harness.Klapo(desktop, ctx.klapo, workdir, config_home=config, tag="second")
        run.wait_windows()
        w = run.main
        desktop.activate(w)
        panel = _panel(desktop, lambda: desktop.click(w, *cases.cell(1, "load")), SOUND_TITLE)
        _expect(ctx, desktop, panel, sounds, "the next run's sound panel", top=20)
        desktop.key("Escape")
        desktop.activate(w)
        panel = _panel(desktop, lambda: desktop.key("ctrl+o"), OPEN_TITLE)
        _expect(ctx, desktop, panel, songs, "the next run's session panel", top=20)
        desktop.key("Escape")
        run.quit_cleanly("the second run")


CASES = {
    "file_panel": case_file_panel,
}
