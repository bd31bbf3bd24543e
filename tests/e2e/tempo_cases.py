"""An exact tempo typed in one of two Klapos in one Link session (in a network namespace of the
case's own with only loopback): the other takes it to the thousandth of a BPM, a tempo key
steps it by a tenth, and a click on the thumb that does not move it proposes nothing."""
import os
import time

import harness
from harness import check
from link_cases import enter_private_network, lines_after, thumb_x, wait_line


def case_link_exact_tempo(ctx, workdir):
    """A tempo typed with t reaches the other Klapo exactly, = adds 0.1 BPM, and a click on
    the thumb without moving sends no tempo."""
    enter_private_network()
    dirs = [os.path.join(workdir, name) for name in ("a", "b")]
    for d in dirs:
        os.makedirs(d, exist_ok=True)
    with harness.Desktop(dirs[0]) as da, harness.Desktop(dirs[1]) as db:
        runs = [harness.Klapo(d, ctx.klapo, w, tag=tag)
                for d, w, tag in zip((da, db), dirs, ("a", "b"))]
        for run in runs:
            run.wait_windows()
        for d, run, peers in zip((da, db), runs, ("link: 0 peers", "link: 1 peer")):
            d.activate(run.main)
            since = time.time()
            d.key("k")
            check(wait_line(run, peers, since), "k did not join the session: %s" % run.stdout)
        check(wait_line(runs[0], "link: 1 peer", 0), "the first Klapo did not see the second")

        a, b = runs
        da.activate(a.main)
        since = time.time()
        da.key("t", "1", "0", "7", "period", "6", "8", "Return")
        check(wait_line(b, "link: tempo", since), "the typed tempo did not reach b: %s" % b.stdout)
        typed = lines_after(b, "link: tempo", since)[-1][1].strip()
        print("  typed 107.68 in a: b says %r" % typed)
        check(typed == "link: tempo 107.680 BPM", "b took %r" % typed)

        # A press and release on a's thumb in one place, then '=': the first tempo b hears
        # after the click is the step's, so the click itself proposed none.
        x, y = thumb_x(da, a.main)
        check(x is not None, "no red thumb on a's micropulse slider")
        since = time.time()
        da.move(a.main, int(round(x)), y)
        da.xdotool("click", "1")
        da.key("equal")
        check(wait_line(b, "link: tempo", since), "the step did not reach b: %s" % b.stdout)
        heard = [line.strip() for _, line in lines_after(b, "link: tempo", since)]
        print("  click on a's thumb, then '=': b heard %s" % heard)
        check(heard[0] == "link: tempo 107.780 BPM", "after the click b heard %s" % heard)
        for run in runs:
            run.quit_cleanly()


CASES = {"link_exact_tempo": case_link_exact_tempo}
