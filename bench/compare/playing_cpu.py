#!/usr/bin/env python3
"""CPU while playing the same material as compare.py (eight one-shot sounds, sixteenths on all
eight at 120 BPM, no pitch): the real klapo with its window on Xvfb under openbox, its sound
through SDL's disk driver paced by the steady sink, against Hydrogen's h2player (no window) on
a JACK dummy server of our own at 44.1 kHz and 512 frames, each over --seconds stopped, then
over --seconds playing, one after the other in one sitting.

Process CPU is all threads' user and system time from /proc/<pid>/stat. Klapo's figure has the
X server's beside it (what klapo presents, the server copies), Hydrogen's the JACK server's
(which runs its graph). Hydrogen starts playing on the key "p" on its standard input; h2player
says nothing on success, so its playing is told by its CPU rising over the stopped figure.

Skips (exit 0) unless h2player and jackd are installed. Last line: klapo_stopped_pct=
klapo_playing_pct= xvfb_playing_pct= hydrogen_stopped_pct= hydrogen_playing_pct=
jackd_playing_pct= ratio= (klapo's playing over Hydrogen's, each process alone).
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
sys.path.insert(0, HERE)

import cases  # noqa: E402
import compare  # noqa: E402
import harness  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def cpu_shares(pids, seconds):
    wall, cpu = time.monotonic(), [cpu_seconds(pid) for pid in pids]
    time.sleep(seconds)
    elapsed = time.monotonic() - wall
    return [100.0 * (cpu_seconds(pid) - before) / elapsed for pid, before in zip(pids, cpu)]


def klapo_cpu(klapo, sounds, seconds):
    where = os.path.dirname(os.path.abspath(klapo))
    for lib in (os.path.join(where, "lib"), os.path.join(os.path.dirname(where), "lib")):
        sink = os.path.join(lib, "libklapo_steady_sink.so")
        if os.path.exists(sink):
            harness.use_steady_sink(sink)
            break
    root = harness.temp_root()
    try:
        workdir = harness.workdir_for("compare_playing_cpu", root)
        session = os.path.join(workdir, "plain.klapo")
        compare.write_klapo(session, sounds, False, False)
        with harness.Desktop(workdir) as desktop:
            run = harness.Klapo(desktop, klapo, workdir, args=[session])
            run.wait_windows(main_title=harness.MAIN_TITLE + ": plain")
            w = run.main
            desktop.activate(w)
            time.sleep(1.0)
            pids = [run.proc.pid, desktop.xvfb.pid]
            stopped, _ = cpu_shares(pids, seconds)
            desktop.click(w, *cases.PLAY_BUTTON)
            time.sleep(1.0)
            playing, xvfb = cpu_shares(pids, seconds)
            desktop.click(w, *cases.PLAY_BUTTON)
            run.quit_cleanly()
            # The hits overlap (the kit's sounds ring longer than a sixteenth), so what is
            # checked is that the capture sounds in most of the 125 ms steps played.
            audio = run.audio()
            step = 44100 // 8
            sounding = sum(1 for at in range(0, audio.frames - step, step)
                           if max(abs(v) for v in audio.left[at:at + step]) > 0.02)
            if sounding < seconds * 4:
                sys.exit("compare_playing_cpu: klapo sounded in only %d steps" % sounding)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return stopped, playing, xvfb


def hydrogen_cpu(sounds, seconds):
    folder = tempfile.mkdtemp(prefix="compare_playing.")
    server = "klapo-compare-%d" % os.getpid()
    env = dict(os.environ, HOME=os.path.join(folder, "home"), JACK_NO_START_SERVER="1",
               JACK_DEFAULT_SERVER=server)
    jackd = player = None
    try:
        os.makedirs(os.path.join(env["HOME"], ".hydrogen"))
        with open("/usr/share/hydrogen/data/hydrogen.default.conf") as f:
            conf = f.read()
        start, end = conf.find("<audio_driver>"), conf.find("</audio_driver>")
        with open(os.path.join(env["HOME"], ".hydrogen", "hydrogen.conf"), "w") as f:
            f.write(conf[:start] + "<audio_driver>JACK" + conf[end:])
        song = os.path.join(folder, "plain.h2song")
        compare.write_hydrogen(song, sounds, 600, False)
        log = open(os.path.join(folder, "jackd.log"), "w")
        jackd = subprocess.Popen(["jackd", "-n", server, "-d", "dummy", "-r", "44100", "-p",
                                  "512"], env=env, stdout=log, stderr=log)
        deadline = time.monotonic() + 20
        while subprocess.run(["jack_lsp"], env=env, capture_output=True).returncode != 0:
            if time.monotonic() > deadline or jackd.poll() is not None:
                sys.exit("compare_playing_cpu: jackd -d dummy did not come up")
            time.sleep(0.1)
        player = subprocess.Popen(["h2player", song], env=env, stdin=subprocess.PIPE,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 20
        while b"Hydrogen:out_L" not in subprocess.run(["jack_lsp"], env=env,
                                                       capture_output=True).stdout:
            if time.monotonic() > deadline or player.poll() is not None:
                sys.exit("compare_playing_cpu: h2player did not join the server")
            time.sleep(0.1)
        time.sleep(1.0)
        stopped, _ = cpu_shares([player.pid, jackd.pid], seconds)
        player.stdin.write(b"p\n")
        player.stdin.flush()
        time.sleep(1.0)
        playing, server_cpu = cpu_shares([player.pid, jackd.pid], seconds)
        player.stdin.write(b"q\n")
        player.stdin.flush()
        player.wait(timeout=20)
    finally:
        for process in (player, jackd):
            if process is not None and process.poll() is None:
                process.send_signal(signal.SIGTERM)
                process.wait(timeout=20)
        shutil.rmtree(folder, ignore_errors=True)
    return stopped, playing, server_cpu


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--klapo", required=True)
    parser.add_argument("--kit", required=True)
    parser.add_argument("--seconds", type=float, default=20.0)
    args = parser.parse_args()
    if shutil.which("h2player") is None or shutil.which("jackd") is None:
        print("compare_playing_cpu: skipped: needs h2player and jackd installed")
        return 0
    sounds = sorted(os.path.join(os.path.abspath(args.kit), name)
                    for name in os.listdir(args.kit) if name.endswith(".wav"))[:8]
    k_stopped, k_playing, xvfb = klapo_cpu(args.klapo, sounds, args.seconds)
    print("klapo: %.2f %% stopped, %.2f %% playing (Xvfb %.2f %% beside it)"
          % (k_stopped, k_playing, xvfb))
    sys.stdout.flush()
    h_stopped, h_playing, jackd = hydrogen_cpu(sounds, args.seconds)
    print("hydrogen: %.2f %% stopped, %.2f %% playing (jackd %.2f %% beside it)"
          % (h_stopped, h_playing, jackd))
    print("klapo_stopped_pct=%.2f klapo_playing_pct=%.2f xvfb_playing_pct=%.2f "
          "hydrogen_stopped_pct=%.2f hydrogen_playing_pct=%.2f jackd_playing_pct=%.2f ratio=%.2f"
          % (k_stopped, k_playing, xvfb, h_stopped, h_playing, jackd,
             k_playing / h_playing if h_playing > 0 else float("nan")))
    return 0


if __name__ == "__main__":
    sys.exit(main())
