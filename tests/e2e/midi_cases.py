"""MIDI learn's keys in the real windows: Ctrl+L and Ctrl+Shift+L show the mode in the main
window's title, from either window, and take the key from nothing else (l alone loads a file)."""
import os

import harness
from harness import check


def case_midi_learn_keys(ctx, workdir):
    """Ctrl+L in the main window shows " [midi learn]", Ctrl+Shift+L in the options window
    " [midi forget]", Ctrl+L again the plain title; no file panel opens on the way, and the
    machine's lack of an ALSA sequencer is said once."""
    with harness.Desktop(workdir) as desktop:
        run = harness.Klapo(desktop, ctx.klapo, workdir)
        run.wait_windows()
        windows = len(desktop.client_windows())

        def titled(text):
            return harness.wait_until(lambda: desktop.title(run.main) == harness.MAIN_TITLE + text, 5)

        desktop.activate(run.main)
        desktop.key("ctrl+l")
        check(titled(" [midi learn]"), "Ctrl+L: the title is %r" % desktop.title(run.main))
        desktop.activate(run.options)
        desktop.key("ctrl+shift+l")
        check(titled(" [midi forget]"), "Ctrl+Shift+L: the title is %r" % desktop.title(run.main))
        desktop.key("ctrl+l")
        check(titled(""), "Ctrl+L again: the title is %r" % desktop.title(run.main))
        check(len(desktop.client_windows()) == windows, "a key opened a window: %s"
              % [t for _, t in desktop.client_windows()])
        count = run.stdout.count("midi in: no ALSA sequencer\n")
        expected = 0 if os.path.exists("/dev/snd/seq") else 1
        check(count == expected, "\"midi in: no ALSA sequencer\" said %d times" % count)
        run.quit_cleanly()


CASES = {
    "midi_learn_keys": case_midi_learn_keys,
}
