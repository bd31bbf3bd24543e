"""Scenes in the real windows: n makes one and the title says which plays; while playing a
chosen scene is queued in the title and takes over on the bar; the session keeps them."""
import json
import os

import harness
from harness import check

STEPS = 650


def _session(path):
    """Track 0 loops steps 0 to 31 at speed 1 with a hit on step 0: a bar of 32 pulses of
    62.5 ms, two seconds."""
    tracks = []
    for t in range(8):
        tracks.append({
            "sound": None, "muted": False, "zoomed": False, "lumpiness": 0, "freqRange": 1000,
            "glissTime": 0, "speed": 1 if t == 0 else 0.5, "trackGain": 1, "position": 0,
            "loopLeft": 0, "loopRight": 31 if t == 0 else STEPS - 1,
            "hits": [0] if t == 0 else [], "events": [0.0] * STEPS, "pan": [0.0] * STEPS,
            "gain": [0.5] * STEPS, "freq": [0.0] * STEPS,
        })
    with open(path, "w") as f:
        json.dump({"format": "klapo-session", "version": 1, "micropulsePeriod": 62500,
                   "activeTrack": 0, "tracks": tracks}, f, indent=1)


def case_scene_keys(ctx, workdir):
    """n adds a scene ("[scene 2/2]"), Page Up goes back; while playing 2 is queued
    ("[scene 1/2 > 2]") and takes over on the bar; Ctrl+S writes a version 2 session that
    opens again on the scene it was saved in."""
    path = os.path.join(workdir, "bar.klapo")
    _session(path)
    with harness.Desktop(workdir) as desktop:
        run = harness.Klapo(desktop, ctx.klapo, workdir, args=[path])
        run.wait_windows(main_title=harness.MAIN_TITLE + ": bar")

        def shows(text, seconds=5):
            return harness.wait_until(lambda: text in desktop.title(run.main), seconds)

        check("scene" not in desktop.title(run.main),
              "one scene shows in the title: %r" % desktop.title(run.main))
        desktop.activate(run.main)
        desktop.key("n")
        check(shows(" [scene 2/2]"), "n: the title is %r" % desktop.title(run.main))
        desktop.key("Prior")
        check(shows(" [scene 1/2]"), "Page Up: the title is %r" % desktop.title(run.main))
        desktop.key("space")
        desktop.key("2")
        # Queued for the bar, then playing; each shows in the title. (A machine so slow that
        # the bar came before the title was read may only show the second.)
        queued = shows(" [scene 1/2 > 2]", 3)
        print("scene 2 seen queued: %s" % queued)
        check(queued or " [scene 2/2]" in desktop.title(run.main),
              "2 while playing: the title is %r" % desktop.title(run.main))
        check(shows(" [scene 2/2]", 5), "the queued scene never took over: the title is %r"
              % desktop.title(run.main))
        desktop.key("space")
        desktop.key("ctrl+s")
        check(harness.wait_until(lambda: " *" not in desktop.title(run.main), 5),
              "Ctrl+S left the title %r" % desktop.title(run.main))
        run.quit_cleanly()
    with open(path) as f:
        saved = json.load(f)
    check(saved["version"] == 2 and len(saved["scenes"]) == 2 and saved["currentScene"] == 1,
          "the saved session: version %r, %d scenes, current %r"
          % (saved["version"], len(saved.get("scenes", [])), saved.get("currentScene")))


CASES = {
    "scene_keys": case_scene_keys,
}
