#!/usr/bin/env python3
"""CPU of the whole program playing plain hits (every sound at its own pitch) from 44.1 kHz
files, on a JACK device at 44100 Hz and at 48000 Hz: the cost_cpu benchmark (the program's own
threads, eight tracks hitting every step) through KLAPO_AUDIO=jack, each time on a dummy JACK
server of its own at that rate. The rates take turns, --rounds times each, so that a change in
the machine's load falls on both; the median of each rate counts.

Last line: cpu_44100_pct= cpu_48000_pct= ratio= target_met= (48 kHz within 1.2 times 44.1 kHz).
"""
import argparse
import os
import statistics
import subprocess
import sys
import time

RATES = (44100, 48000)


def start_server(name, rate, log):
    server = subprocess.Popen(["jackd", "-r", "-n", name, "-d", "dummy", "-r", str(rate),
                               "-p", "256"], stdout=log, stderr=log, stdin=subprocess.DEVNULL)
    env = dict(os.environ, JACK_DEFAULT_SERVER=name, JACK_NO_START_SERVER="1")
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline and server.poll() is None:
        if subprocess.run(["jack_wait", "-c", "-s", name], env=env, capture_output=True).returncode == 0:
            return server
        time.sleep(0.1)
    server.terminate()
    server.wait()
    sys.exit("rate_cpu: jackd at %d Hz did not start" % rate)


def measure(cost_cpu, rate, seconds, round_index):
    name = "klapo-rate-cpu-%d-%d-%d" % (os.getpid(), rate, round_index)
    with open(os.devnull, "w") as log:
        server = start_server(name, rate, log)
        try:
            env = dict(os.environ, JACK_DEFAULT_SERVER=name, JACK_NO_START_SERVER="1")
            run = subprocess.run([cost_cpu, "--seconds", str(seconds), "--audio", "jack"],
                                 env=env, capture_output=True, stdin=subprocess.DEVNULL)
        finally:
            server.terminate()
            server.wait()
    lines = [line for line in run.stdout.decode().splitlines() if "cpu_playing_pct=" in line]
    said = dict(field.split("=") for field in lines[-1].split() if "=" in field) if lines else {}
    if run.returncode != 0 or "cpu_playing_pct" not in said:
        sys.exit("rate_cpu: cost_cpu at %d Hz failed: %s" % (rate, run.stderr.decode(errors="replace")))
    return float(said["cpu_playing_pct"])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cost-cpu", required=True)
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--rounds", type=int, default=2)
    args = parser.parse_args()
    if subprocess.run(["sh", "-c", "command -v jackd && command -v jack_wait"],
                      capture_output=True).returncode != 0:
        print("rate_cpu: skipped, jackd or jack_wait is not installed")
        return 0
    figures = {rate: [] for rate in RATES}
    for round_index in range(args.rounds):
        for rate in RATES:
            cpu = measure(args.cost_cpu, rate, args.seconds, round_index)
            figures[rate].append(cpu)
            print("round %d  %d Hz  cpu_playing %.2f %%" % (round_index + 1, rate, cpu))
            sys.stdout.flush()
    low, high = (statistics.median(figures[rate]) for rate in RATES)
    ratio = high / low if low > 0 else float("inf")
    print("cpu_44100_pct=%.2f cpu_48000_pct=%.2f ratio=%.2f target_met=%d"
          % (low, high, ratio, 1 if ratio <= 1.2 else 0))
    return 0


if __name__ == "__main__":
    sys.exit(main())
