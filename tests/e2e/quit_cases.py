"""Ending the program from outside: windows destroyed by another X client, signals while an
alert or the open panel is up, a lost connection to the X server. Whatever ends it, the settings
are written; a quit ends the process with status 0, a lost display with a non-zero status and
one line on standard error."""
import os
import signal
import time

import harness
import pixels
from harness import check

SETTINGS_FILE = "KlapoPrefs"
ALERT_TITLE = "can't load file"
PANEL_TITLE = "open a soundfile: "
# How long a quit may take before the case calls it stuck. The wanted figures are far lower
# (bench/quit_latency measures them); this only tells a hang from a slow machine.
STUCK_S = 10


def _settings(run):
    return os.path.join(run.config_home, SETTINGS_FILE)


def _not_a_sound(workdir):
    path = os.path.join(workdir, "notes.txt")
    with open(path, "w") as f:
        f.write("this is not a sound file\n")
    return path


def _destroy(desktop, w):
    """XDestroyWindow from this client, as `xdotool windowclose` does."""
    w.destroy()
    desktop.x.sync()


def _signal(sig):
    def act(desktop, run):
        run.proc.send_signal(sig)
    return act


def _close_main(desktop, run):
    desktop.request_close(run.main)


def _destroy_options_then(end):
    def act(desktop, run):
        _destroy(desktop, run.options)
        # The program has taken the destruction in when the window manager has let it go.
        check(harness.wait_until(lambda: desktop.find_window(harness.OPTIONS_TITLE, 0) is None, 5),
              "the destroyed options window is still managed")
        end(desktop, run)
    return act


def _destroy_main(desktop, run):
    _destroy(desktop, run.main)


def _alert(desktop, run):
    check(desktop.find_window(ALERT_TITLE, 10), "no \"%s\" alert" % ALERT_TITLE)


def _panel(desktop, run):
    desktop.activate(run.main)
    desktop.key("l")
    check(desktop.find_window(PANEL_TITLE, 10), "the open panel did not appear")


# name, what is up before (None, _alert or _panel), what ends the program; each ends with 0.
QUITS = [
    ("options window destroyed, then SIGTERM (1)", None, _destroy_options_then(_signal(signal.SIGTERM))),
    ("options window destroyed, then SIGTERM (2)", None, _destroy_options_then(_signal(signal.SIGTERM))),
    ("options window destroyed, then SIGTERM (3)", None, _destroy_options_then(_signal(signal.SIGTERM))),
    ("options window destroyed, then the main window closed", None,
     _destroy_options_then(_close_main)),
    ("main window destroyed", None, _destroy_main),
    ("SIGHUP", None, _signal(signal.SIGHUP)),
    ("SIGTERM with the alert open", _alert, _signal(signal.SIGTERM)),
    ("SIGINT with the alert open", _alert, _signal(signal.SIGINT)),
    ("main window closed with the alert open", _alert, _close_main),
    ("SIGTERM with the open panel up", _panel, _signal(signal.SIGTERM)),
    ("main window closed with the open panel up", _panel, _close_main),
]


def case_hostile_quit(ctx, workdir):
    """Quits asked from outside while windows are gone or an alert or panel is up: status 0 and
    the settings written, every time."""
    later = harness.Later()
    junk = _not_a_sound(workdir)
    with harness.Desktop(workdir) as desktop:
        for n, (name, before, act) in enumerate(QUITS):
            tag = "quit%d" % n
            config = os.path.join(workdir, tag + "-config")
            os.makedirs(config)
            run = harness.Klapo(desktop, ctx.klapo, workdir, config_home=config, tag=tag,
                                args=[junk] if before is _alert else [])
            run.wait_windows()
            if before is not None:
                before(desktop, run)
            began = time.time()
            act(desktop, run)
            rc = run.wait_exit(STUCK_S)
            took = time.time() - began
            if rc is None:
                run.kill()
            written = os.path.isfile(_settings(run)) and os.path.getsize(_settings(run)) > 0
            print("  %s: exit %s after %.2f s, settings %s" % (
                name, rc, took, "written" if written else "NOT written"))
            later.check(rc == 0, "%s: exit %s (stderr: %s)" % (name, rc, run.stderr_tail()))
            later.check(written, "%s: no settings file" % name)
    later.done()


def case_display_lost(ctx, workdir):
    """The X server drops the program's connection: the settings are written, the status is not
    0 and standard error says why in one line."""
    with harness.Desktop(workdir) as desktop:
        run = harness.Klapo(desktop, ctx.klapo, workdir, tag="lost")
        run.wait_windows()
        # Where the user left the main window is what the settings must keep.
        desktop.xdotool("windowmove", str(run.main.id), "300", "260")
        check(harness.wait_until(lambda: desktop.geometry(run.main)[:2] != (50, 100), 5),
              "the window manager did not move the main window")
        moved = desktop.geometry(run.main)
        # The program hears of the move before a key typed after it: once "m" shows track 0
        # muted (a red "MUTE"), the window knows where it stands.
        desktop.activate(run.main)
        desktop.key("m")
        mute_x, mute_y = 83, 42
        check(harness.wait_until(lambda: desktop.screenshot(run.main).count(
            pixels.near(pixels.RED), mute_x - 15, mute_y - 6, mute_x + 15, mute_y + 6) > 5, 5),
            "\"m\" did not mute track 0")
        desktop.xdotool("windowkill", str(run.main.id))  # XKillClient: the server drops it
        rc = run.wait_exit(STUCK_S)
        if rc is None:
            run.kill()
        # SDL's disk driver, the suite's own sound capture, says what it writes to; the rest is
        # the program's.
        with open(run.stderr_path, errors="replace") as f:
            lines = [l.rstrip("\n") for l in f if l.strip() and not l.startswith("CRITICAL:")]
        print("  lost display: exit %s; standard error: %r" % (rc, lines))
        later = harness.Later()
        later.check(rc not in (None, 0), "exit %s after the connection was lost" % rc)
        later.check(len(lines) == 1 and "X server" in lines[0],
                    "standard error is not one line about the X server: %r" % lines)
        prefs = _settings(run)
        later.check(os.path.isfile(prefs) and os.path.getsize(prefs) > 0, "no settings file")
        later.done()

        # The next start opens where the window was when the connection went.
        again = harness.Klapo(desktop, ctx.klapo, workdir, config_home=run.config_home, tag="again")
        again.wait_windows()
        where = desktop.geometry(again.main)
        print("  next start: main window at %s (left at %s)" % (where, moved))
        check(where[:2] == moved[:2], "the next start put the main window at %s, not at %s"
              % (where[:2], moved[:2]))
        again.quit_cleanly("the next start")


CASES = {
    "hostile_quit": case_hostile_quit,
    "display_lost": case_display_lost,
}
