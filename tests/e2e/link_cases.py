"""Two Klapos in one Link session through their real windows, inside a network namespace of the
case's own with only loopback (so no Link traffic leaves the machine; needs root): the key k
joins, the micropulse slider dragged in either one moves the other's tempo and its slider, and
with --link-start-stop the play key of either one starts and stops the other, both on the
same bar. While both play, k leaves and joins again in one of them: the leave is shown (a line
and the title), and its pulses keep the session's beat through both."""
import ctypes
import os
import subprocess
import time

import harness
import pixels
from harness import Skip, check

CLONE_NEWNET = 0x40000000
PROPAGATION_LIMIT = 0.5  # seconds from the slider's motion to the other's new tempo
SLIDER_BAND = (250, 426, 550, 456)  # the micropulse slider's strip, thumb included


def enter_private_network():
    """This process (and all it starts) gets a network namespace of its own, loopback up and
    multicast routed through it, as Link's discovery needs."""
    if os.geteuid() != 0:
        raise Skip("needs root for a private network namespace (unshare -n)")
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(CLONE_NEWNET) != 0:
        raise Skip("unshare(CLONE_NEWNET): %s" % os.strerror(ctypes.get_errno()))
    for command in (["ip", "link", "set", "lo", "up"],
                    ["ip", "route", "add", "224.0.0.0/4", "dev", "lo"]):
        if subprocess.run(command).returncode != 0:
            raise Skip("%s failed in the namespace (iproute2)" % " ".join(command))


def lines_after(run, text, since):
    return [(t, line) for t, line in run.stdout_lines if t >= since and line.startswith(text)]


def wait_line(run, text, since, timeout=10):
    found = harness.wait_until(lambda: lines_after(run, text, since), timeout, 0.005)
    return found[0][0] if found else None


def pulses(path):
    """When each pulse's sound left the device (KLAPO_PULSE_LOG), in microseconds."""
    try:
        with open(path) as f:
            return [int(line) for line in f.read().split("\n")[:-1]]
    except FileNotFoundError:
        return []


def intervals_around(log, moments, span=1.0):
    """The pulse intervals (us) of a log within `span` seconds of any of the moments (seconds
    on the monotonic clock, as the log's microseconds are)."""
    times = pulses(log)
    return [b - a for a, b in zip(times, times[1:])
            if any(abs(b / 1e6 - m) <= span for m in moments)]


def leave_and_join(desktop, run, other, log, later):
    """k in `run` leaves the session while both play and, two seconds later, joins it again:
    the leave shows at once, the other sees one peer fewer once the count held, and no pulse
    interval around either key is outside 0.9-1.1 of the period."""
    desktop.activate(run.main)
    left = time.time()
    left_at = time.monotonic()
    desktop.key("k")
    later.check(wait_line(run, "link: off", left), "leaving with k printed nothing: %s" % run.stdout)
    later.check(harness.wait_until(lambda: "[link:" not in desktop.title(run.main), 5),
                "the title still shows Link after leaving: %r" % desktop.title(run.main))
    seen = wait_line(other, "link: 0 peers", left)
    later.check(seen, "the other Klapo did not see the leave: %s" % other.stdout)
    if seen:
        print("  k left: the other showed 0 peers %.0f ms later" % ((seen - left) * 1000))
    time.sleep(2)  # a stretch of play off the session, between the two keys
    joined = time.time()
    joined_at = time.monotonic()
    desktop.key("k")
    later.check(wait_line(run, "link: 1 peer", joined), "k did not join again: %s" % run.stdout)
    harness.wait_until(lambda: pulses(log) and pulses(log)[-1] / 1e6 > joined_at + 1.5, 10)
    gaps = intervals_around(log, (left_at, joined_at))
    period = sorted(gaps)[len(gaps) // 2] if gaps else 0
    odd = [g for g in gaps if not 0.9 * period <= g <= 1.1 * period]
    print("  leave and join: %d intervals around the keys, period %d us, outside 0.9-1.1: %s"
          % (len(gaps), period, odd))
    later.check(len(gaps) >= 8 and not odd, "the beat moved at a leave or join: %s" % odd)


def thumb_x(desktop, w):
    shot = desktop.screenshot(w)
    thumb = shot.find(pixels.near(pixels.RED, 40), *SLIDER_BAND)
    return (sum(x for x, _ in thumb) / len(thumb), sum(y for _, y in thumb) // len(thumb)) \
        if thumb else (None, None)


def case_link_tempo(ctx, workdir):
    """The slider of either of two Klapos in a Link session sets the other's tempo and slider
    within 500 ms, and with --link-start-stop each one's play key starts and stops the other."""
    enter_private_network()
    dirs = [os.path.join(workdir, name) for name in ("a", "b")]
    for d in dirs:
        os.makedirs(d, exist_ok=True)
    with harness.Desktop(dirs[0]) as da, harness.Desktop(dirs[1]) as db:
        desktops = (da, db)
        logs = [os.path.join(w, "pulses.txt") for w in dirs]
        runs = [harness.Klapo(d, ctx.klapo, w, args=["--link-start-stop"], tag=tag,
                              extra_env={"KLAPO_PULSE_LOG": log})
                for d, w, tag, log in zip(desktops, dirs, ("a", "b"), logs)]
        for run in runs:
            run.wait_windows()
        for d, run, peers in zip(desktops, runs, ("link: 0 peers", "link: 1 peer")):
            d.activate(run.main)
            since = time.time()
            d.key("k")
            check(wait_line(run, peers, since), "k did not join the session: %s" % run.stdout)
        check(wait_line(runs[0], "link: 1 peer", 0), "the first Klapo did not see the second")

        later = harness.Later()
        for leader, follower, target in ((0, 1, 380), (1, 0, 470)):
            lead_desktop, lead = desktops[leader], runs[leader]
            x, y = thumb_x(lead_desktop, lead.main)
            check(x is not None, "no red thumb on the micropulse slider")
            since = time.time()
            # Press on the thumb and move it in one motion: the tempo it proposes is the last.
            lead_desktop.move(lead.main, x, y)
            time.sleep(0.05)
            lead_desktop.xdotool("mousedown", "1")
            time.sleep(0.05)
            moved_at = time.time()
            lead_desktop.move(lead.main, target, y)
            time.sleep(0.05)
            lead_desktop.xdotool("mouseup", "1")
            check(wait_line(runs[follower], "link: tempo", since),
                  "the slider's tempo did not reach the other Klapo: %s" % runs[follower].stdout)
            lead_x, _ = thumb_x(lead_desktop, lead.main)

            def follows():
                fx, _ = thumb_x(desktops[follower], runs[follower].main)
                return fx is not None and abs(fx - lead_x) <= 1
            moved = harness.wait_until(follows, 5)
            last = lines_after(runs[follower], "link: tempo", since)[-1]
            delay = last[0] - moved_at
            print("  slider of %s at x %.1f: %s reached %s %.0f ms after the motion; its thumb "
                  "%s" % ("ab"[leader], lead_x, last[1].strip(), "ab"[follower], delay * 1000,
                          "follows" if moved else "did not follow"))
            later.check(delay < PROPAGATION_LIMIT, "the tempo took %.0f ms" % (delay * 1000))
            later.check(moved, "the follower's slider thumb did not move to the leader's")

        for leader, follower, line in ((0, 1, "link: playing"), (1, 0, "link: stopped")):
            desktops[leader].activate(runs[leader].main)
            since = time.time()
            desktops[leader].key("space")
            seen = wait_line(runs[follower], line, since)
            later.check(seen, "space in %s did not reach %s as %r" % ("ab"[leader], "ab"[follower],
                                                                        line))
            if seen:
                print("  space in %s: %r in %s after %.0f ms" % ("ab"[leader], line, "ab"[follower],
                                                                  (seen - since) * 1000))
            if seen and line == "link: playing":
                # The start a leads goes on a bar that b still makes: their pulses together.
                harness.wait_until(lambda: min(len(pulses(log)) for log in logs) >= 4, 20)
                apart = [abs(x - y) for x, y in zip(*(pulses(log)[:4] for log in logs))]
                print("  their first pulses apart: %s us" % apart)
                later.check(len(apart) == 4 and max(apart) < 1000,
                            "the two did not start on the same bar: %s us apart" % apart)
                leave_and_join(desktops[1], runs[1], runs[0], logs[1], later)
        later.done()
        for run in runs:
            run.quit_cleanly()


CASES = {"link_tempo": case_link_tempo}
