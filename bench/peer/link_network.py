#!/usr/bin/env python3
"""Klapo in a Link session over a simulated network, against plain Link peers.

Four hosts, each a network namespace with a headless Klapo (--link --link-start-stop, null
audio, its pulse log) and a plain Link peer (bench/helpers/link_netpeer, its pulses from the
session's timeline), on a bridge in a namespace of the script's own; addresses 10.77.0.11-14
inside them only. Conditions, each in a namespace of its own that ends with its process:
  clean      the bridge as it is
  delay5     every host's link through vde_switch and wirefilter, 5 +- 2 ms each way
  delay30    the same, 30 +- 10 ms
  loss5      nftables drops 5 % of the bridged frames
  partition  clean; host 3 is cut off (nftables) until Link has lost it, host 0's peer sets
             100 BPM, 2.5 s later the cut heals; then host 1's Klapo quits (SIGTERM)
Figures: the spread of the hosts' pulses against each other once the tempo is known
(p50/p99/max, Klapos and peers apart), the healed host's longest gap after the heal, the
intervals around the heal (a join) and the quit (a leave) as fractions of the period, and the
time until host 0's peer counts the quit. The last line holds every figure.

Needs root, vde2 (vde_switch, wirefilter), nftables, util-linux (unshare, nsenter) and
iproute2; without them it says so and exits 0. Usage: link_network.py [CONDITION...]
"""
import bisect
import ctypes
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

HOSTS = 4
TEMPO = 120.0
CUT_TEMPO = 100.0
CONDITIONS = ["clean", "delay5", "delay30", "loss5", "partition"]
DELAYS = {"delay5": "5+2", "delay30": "30+10"}
HERE = os.path.dirname(os.path.abspath(__file__))
WAIT = 30.0  # the longest wait for any one thing, in seconds
CHILD_LIMIT = 150  # seconds for one condition, all in

libc = ctypes.CDLL("libc.so.6", use_errno=True)


def die_with_parent():
    libc.prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


def now_us():
    return time.clock_gettime_ns(time.CLOCK_MONOTONIC) // 1000


def sh(command):
    result = subprocess.run(command, shell=True, capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError(f"{command}: {result.stdout}{result.stderr}".strip())


def wait_for(condition, what, limit=WAIT):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if condition():
            return
        time.sleep(0.005)
    raise RuntimeError(f"timed out: {what}")


def read_pulses(path):
    try:
        with open(path) as f:
            return [int(line) for line in f.read().split("\n")[:-1] if line]
    except FileNotFoundError:
        return []


def percentile(values, share):
    if not values:
        return float("nan")
    values = sorted(values)
    return values[min(len(values) - 1, int(share * len(values)))]


class Process:
    """A child process whose output lines are kept, each with when it came."""

    def __init__(self, args, env=None, stdin=subprocess.DEVNULL, log=None):
        self.lines = []
        self.lock = threading.Lock()
        self.proc = subprocess.Popen(args, env=env, stdin=stdin,
                                     stdout=subprocess.PIPE if log is None else log,
                                     stderr=subprocess.STDOUT if log is None else log,
                                     text=True, preexec_fn=die_with_parent)
        if log is None:
            self.reader = threading.Thread(target=self.read, daemon=True)
            self.reader.start()

    def read(self):
        for line in self.proc.stdout:
            with self.lock:
                self.lines.append((now_us(), line.rstrip("\n")))

    def first(self, test, after=0):
        with self.lock:
            for when, text in self.lines:
                if when >= after and test(text):
                    return when
        return None

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def end(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(3)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


class Peer(Process):
    def __init__(self, netns, log):
        self.log = log
        super().__init__(["nsenter", "--net=" + netns, "--",
                          os.path.join(HERE, "helpers", "link_netpeer"), log, str(TEMPO)],
                         stdin=subprocess.PIPE)

    def count(self):
        with self.lock:
            counts = [text for _, text in self.lines if text.startswith("peers ")]
        return int(counts[-1].split()[1]) if counts else 0

    def count_since(self, count, after):
        return self.first(lambda text: text.startswith(f"peers {count} "), after)


class Klapo(Process):
    def __init__(self, netns, home, log):
        self.log = log
        env = dict(os.environ, KLAPO_DISPLAY="headless", KLAPO_AUDIO="null",
                   XDG_CONFIG_HOME=home, XDG_STATE_HOME=home, KLAPO_PULSE_LOG=log)
        os.makedirs(home, exist_ok=True)
        super().__init__(["nsenter", "--net=" + netns, "--", klapo_binary(),
                          "--link", "--link-start-stop"], env=env)


def klapo_binary():
    return os.environ.get("KLAPO", os.path.join(HERE, "..", "bin", "klapo"))


class Network:
    """The bridge in this (the condition's own) namespace and the hosts on it."""

    def __init__(self, condition, folder):
        self.processes = []
        self.holders = []
        self.ports = []
        self.folder = folder
        sh("ip link set lo up && ip link add br0 type bridge mcast_snooping 0"
           " && ip link set br0 up")
        mine = os.readlink("/proc/self/ns/net")
        for host in range(HOSTS):
            holder = subprocess.Popen(["unshare", "--net", "--", "sleep", "infinity"],
                                      preexec_fn=die_with_parent)
            self.holders.append(holder)
            netns = f"/proc/{holder.pid}/ns/net"
            wait_for(lambda: os.readlink(netns) != mine, "a host's namespace")
            inside = f"nsenter --net={netns} "
            # IPv4 only (LINK_NETWORK_IPV6=1 keeps IPv6): fewer ways for peers to meet twice.
            if not os.environ.get("LINK_NETWORK_IPV6"):
                sh(f"{inside}sysctl -qw net.ipv6.conf.all.disable_ipv6=1"
                   f" net.ipv6.conf.default.disable_ipv6=1")
            sh(f"ip link add vh{host} type veth peer name eth0 netns {holder.pid}")
            # The host's Klapo and peer meet through both lo and eth0, and Link's peer counts
            # flap. With LINK_NETWORK_NO_LO=1 lo stays down (then they do not meet at all).
            if not os.environ.get("LINK_NETWORK_NO_LO"):
                sh(f"{inside}ip link set lo up")
            sh(f"{inside}ip addr add 10.77.0.{11 + host}/24"
               f" dev eth0 && {inside}ip link set eth0 up && {inside}ip route add"
               f" 224.0.0.0/4 dev eth0")
            if condition in DELAYS:
                self.delay(host, DELAYS[condition])
            else:
                sh(f"ip link set vh{host} master br0 up")
                self.ports.append(f"vh{host}")
        # Static neighbours: no ARP round trips through the delays.
        # (From ip, not /sys: sysfs shows the namespace it was mounted in.)
        macs = [self.inside(h, "ip -o link show eth0").split("link/ether ")[1].split()[0]
                for h in range(HOSTS)]
        for host in range(HOSTS):
            for other in range(HOSTS):
                if other != host:
                    self.inside(host, f"ip neigh replace 10.77.0.{11 + other} lladdr"
                                      f" {macs[other]} dev eth0 nud permanent")

    def lose(self, percent):
        sh("nft add table bridge loss && nft add chain bridge loss pass"
           " '{ type filter hook forward priority 0; policy accept; }'"
           f" && nft add rule bridge loss pass numgen random mod 100 '<' {percent} drop")

    def netns(self, host):
        return f"/proc/{self.holders[host].pid}/ns/net"

    def inside(self, host, command):
        return subprocess.run(f"nsenter --net={self.netns(host)} {command}", shell=True,
                              check=True, capture_output=True, text=True).stdout

    def delay(self, host, wire):
        # vh<host> -> brh<host> -> tap ta<host> -> vde_switch (a hub) -> wirefilter (both
        # directions delayed) -> tap tb<host> -> br0.
        sh(f"ip link add brh{host} type bridge && ip link set brh{host} up"
           f" && ip tuntap add ta{host} mode tap && ip tuntap add tb{host} mode tap"
           f" && ip link set ta{host} master brh{host} up"
           f" && ip link set vh{host} master brh{host} up"
           f" && ip link set tb{host} master br0 up")
        sock = os.path.join(self.folder, f"switch{host}")
        log = open(os.path.join(self.folder, f"vde{host}.log"), "w")
        self.processes.append(Process(["vde_switch", "--hub", "--tap", f"ta{host}",
                                       "--sock", sock], stdin=subprocess.PIPE, log=log))
        wait_for(lambda: os.path.exists(os.path.join(sock, "ctl")), "vde_switch's socket")
        self.processes.append(Process(["wirefilter", "-v", f"{sock}:tap://tb{host}",
                                       "-d", wire], stdin=subprocess.PIPE, log=log))
        self.ports.append(f"tb{host}")

    def cut(self, host):
        port = self.ports[host]
        sh("nft add table bridge cut && nft add chain bridge cut pass"
           " '{ type filter hook forward priority -10; policy accept; }'"
           f" && nft add rule bridge cut pass iifname {port} drop"
           f" && nft add rule bridge cut pass oifname {port} drop")

    def heal(self):
        sh("nft delete table bridge cut")

    def end(self):
        for process in self.processes:
            process.end()
        for holder in self.holders:
            holder.kill()
            holder.wait()


def spread(logs, start, end, period):
    """For each pulse of the first log in [start, end): how far apart the nearest pulses of
    all the logs are (us)."""
    spreads = []
    for when in logs[0]:
        if when < start or when >= end:
            continue
        group = [when]
        for other in logs[1:]:
            i = bisect.bisect_left(other, when)
            near = [other[j] for j in (i - 1, i) if 0 <= j < len(other)]
            if not near:
                break
            best = min(near, key=lambda t: abs(t - when))
            if abs(best - when) > period / 2:
                break
            group.append(best)
        else:
            spreads.append(max(group) - min(group))
    return spreads


def intervals(times, start, end):
    return [b - a for a, b in zip(times, times[1:]) if a >= start and b < end]


def figures_of_spread(name, values):
    return {f"{name}_p50_ms": percentile(values, 0.5) / 1000,
            f"{name}_p99_ms": percentile(values, 0.99) / 1000,
            f"{name}_max_ms": percentile(values, 1.0) / 1000,
            f"{name}_n": len(values)}


def run_condition(condition, folder):
    network = Network(condition, folder)
    peers, klapos = [], []
    try:
        peer_hosts = [int(h) for h in os.environ.get("LINK_NETWORK_PEER_HOSTS",
                                                     ",".join(map(str, range(HOSTS)))).split(",")]
        for host in range(HOSTS):
            if host in peer_hosts:
                peers.append(Peer(network.netns(host), f"{folder}/peer{host}.pulses"))
            klapos.append(Klapo(network.netns(host), f"{folder}/home{host}",
                                f"{folder}/klapo{host}.pulses"))
        everyone = HOSTS + len(peers) - 1
        try:
            wait_for(lambda: all(p.count() == everyone for p in peers), "", 60)
        except RuntimeError:
            if os.environ.get("LINK_NETWORK_DEBUG"):
                for name, process in [("peer", p) for p in peers] + [("klapo", k) for k in klapos]:
                    print(name, process.lines, file=sys.stderr)
            raise RuntimeError("the peers did not all meet: their counts "
                               + str([p.count() for p in peers]) + ", Klapos' last lines "
                               + str([k.lines[-1:] for k in klapos]))
        # The loss from here on: the hosts have met, and play under it.
        if condition == "loss5":
            network.lose(5)
        peers[0].send("play")
        played = now_us()
        wait_for(lambda: all(len(read_pulses(k.log)) >= 16 for k in klapos),
                 "the Klapos to start")
        time.sleep(10)
        figures = {}
        steady_from, steady_to = played + 3000000, now_us()
        with peers[0].lock:
            figures["peer0_count_changes_steady"] = sum(
                1 for when, text in peers[0].lines
                if steady_from <= when < steady_to and text.startswith("peers "))
        period = 60e6 / TEMPO / 4
        kl = [read_pulses(k.log) for k in klapos]
        pl = [read_pulses(p.log) for p in peers]
        figures.update(figures_of_spread("klapo_spread",
                                         spread(kl, steady_from, steady_to, period)))
        figures.update(figures_of_spread("peer_spread",
                                         spread(pl, steady_from, steady_to, period)))
        # The round trip between two hosts while everything plays.
        ping = network.inside(0, f"ping -q -c 40 -i 0.05 -W 1 10.77.0.12 || true")
        if "rtt " in ping:
            rtt = ping.split("rtt ")[1].split("= ")[1].split()[0].split("/")
            figures.update({"rtt_min_ms": float(rtt[0]), "rtt_avg_ms": float(rtt[1]),
                            "rtt_max_ms": float(rtt[2])})
        if "packet loss" in ping:
            figures["ping_loss_pct"] = float(ping.split("% packet loss")[0].split()[-1])
        if condition == "partition":
            figures.update(partition(network, peers, klapos))
        return figures
    finally:
        for process in klapos + peers:
            process.end()
        network.end()


def partition(network, peers, klapos):
    figures = {}
    cut = HOSTS - 1
    everyone = HOSTS + len(peers) - 1
    network.cut(cut)
    cut_at = now_us()
    wait_for(lambda: peers[0].count() == everyone - 2 and peers[-1].count() == 1,
             "the cut host to be lost")
    figures["lost_after_ms"] = (now_us() - cut_at) / 1000
    tempo_at = now_us()
    peers[0].send(f"tempo {CUT_TEMPO}")
    time.sleep(2.5)
    healed = now_us()
    network.heal()
    wait_for(lambda: peers[0].count() == everyone, "the cut host to come back")
    tempo_line = f"link: tempo {CUT_TEMPO:.3f} BPM"
    wait_for(lambda: klapos[cut].first(lambda t: t == tempo_line, healed) is not None,
             "the healed Klapo to take the tempo")
    known = klapos[cut].first(lambda t: t == tempo_line, healed)
    figures["heal_to_tempo_ms"] = (known - healed) / 1000
    time.sleep(5)
    period = 60e6 / CUT_TEMPO / 4
    old_period = 60e6 / TEMPO / 4
    kl = [read_pulses(k.log) for k in klapos]
    pl = [read_pulses(p.log) for p in peers]
    figures["healed_klapo_longest_gap_ms"] = max(intervals(kl[cut], healed - 1000000,
                                                           now_us())) / 1000
    figures["healed_peer_longest_gap_ms"] = max(intervals(pl[-1], healed - 1000000,
                                                          now_us())) / 1000
    # The join, as the healed Klapo hears it: its intervals from the heal until a second after
    # it knew the tempo, as fractions of the new period (the old one before it knew).
    join = [(b - a) / (period if b >= known else old_period)
            for a, b in zip(kl[cut], kl[cut][1:]) if b >= healed and b < known + 1000000]
    figures["join_fraction_min"] = min(join)
    figures["join_fraction_max"] = max(join)
    since = known + 500000
    figures.update(figures_of_spread("healed_klapo_spread",
                                     spread(kl, since, now_us(), period)))
    figures.update(figures_of_spread("healed_peer_spread",
                                     spread(pl, since, now_us(), period)))
    # A quit (a leave, for the others): host 1's Klapo ends on SIGTERM.
    quit_at = now_us()
    klapos[1].proc.send_signal(signal.SIGTERM)
    klapos[1].proc.wait(WAIT)
    # Seen when host 0's peer's count went to one less for good (a flap on the way is not
    # the quit): its last change, looked at 8 s on, past Link's own timeout for a lost peer.
    time.sleep(max(0, (quit_at + 8000000 - now_us()) / 1e6))
    with peers[0].lock:
        counts = [(when, text) for when, text in peers[0].lines
                  if when >= quit_at and text.startswith("peers ")]
    if not counts or counts[-1][1].split()[1] != str(everyone - 1):
        raise RuntimeError("host 0's peer did not count the quit: " + str(counts))
    settled = len(counts) - 1
    while settled > 0 and counts[settled - 1][1].split()[1] == str(everyone - 1):
        settled -= 1
    figures["quit_seen_ms"] = (int(counts[settled][1].split()[2]) - quit_at) / 1000
    figures["quit_count_changes"] = len(counts)
    first = [when for when, text in counts if int(text.split()[1]) < everyone]
    figures["quit_first_drop_ms"] = (first[0] - quit_at) / 1000 if first else None
    kl = [read_pulses(k.log) for k in klapos]
    leave = [gap / period for host in (0, 2, 3)
             for gap in intervals(kl[host], quit_at - 1000000, quit_at + 7000000)]
    figures["leave_fraction_min"] = min(leave)
    figures["leave_fraction_max"] = max(leave)
    return figures


def child(condition):
    folder = tempfile.mkdtemp(prefix="klapo-linknet-")
    try:
        figures = run_condition(condition, folder)
        print("FIGURES " + json.dumps(figures), flush=True)
    except Exception as error:  # the reason goes to the table
        print("FAILED " + str(error), flush=True)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def row(condition, figures):
    def f(key, digits=2):
        value = figures.get(key)
        return "-" if value is None else f"{value:.{digits}f}"
    text = (f"{condition:10} Klapos {f('klapo_spread_p50_ms')} / {f('klapo_spread_p99_ms')}"
            f" / {f('klapo_spread_max_ms')} ms (n {figures.get('klapo_spread_n', 0)}),"
            f" peers {f('peer_spread_p50_ms')} / {f('peer_spread_p99_ms')}"
            f" / {f('peer_spread_max_ms')} ms; ping rtt {f('rtt_min_ms', 1)} /"
            f" {f('rtt_avg_ms', 1)} / {f('rtt_max_ms', 1)} ms, loss {f('ping_loss_pct', 0)} %;"
            f" peer 0's count changed {figures.get('peer0_count_changes_steady', '-')} times")
    if "quit_seen_ms" in figures:
        text += (f"\n{'':10} cut lost after {f('lost_after_ms', 0)} ms; after the heal:"
                 f" longest gap Klapo {f('healed_klapo_longest_gap_ms', 1)} ms, peer"
                 f" {f('healed_peer_longest_gap_ms', 1)} ms; tempo known"
                 f" {f('heal_to_tempo_ms', 0)} ms after the heal; spread Klapos"
                 f" {f('healed_klapo_spread_p50_ms')} / {f('healed_klapo_spread_p99_ms')} /"
                 f" {f('healed_klapo_spread_max_ms')} ms, peers"
                 f" {f('healed_peer_spread_p50_ms')} / {f('healed_peer_spread_p99_ms')} /"
                 f" {f('healed_peer_spread_max_ms')} ms"
                 f"\n{'':10} join (heal) intervals {f('join_fraction_min')}-"
                 f"{f('join_fraction_max')} of the period; leave (quit) intervals of the"
                 f" others {f('leave_fraction_min')}-{f('leave_fraction_max')};"
                 f" quit seen after {f('quit_seen_ms', 1)} ms"
                 f" for good, first drop {f('quit_first_drop_ms', 1)} ms"
                 f" ({figures.get('quit_count_changes', '-')} count changes after it)")
    return text


def main():
    if len(sys.argv) > 2 and sys.argv[1] == "--condition":
        child(sys.argv[2])
        return 0
    if os.geteuid() != 0:
        print("link_network: skipped: needs root (network namespaces, taps, nftables)")
        return 0
    missing = [tool for tool in ("vde_switch", "wirefilter", "nft", "unshare", "nsenter", "ip")
               if shutil.which(tool) is None]
    for path in (klapo_binary(), os.path.join(HERE, "helpers", "link_netpeer")):
        if not os.access(path, os.X_OK):
            missing.append(path)
    if missing:
        print("link_network: skipped: missing " + ", ".join(missing)
              + " (apt-get install vde2 nftables)")
        return 0
    conditions = sys.argv[1:] or CONDITIONS
    results = {}
    for condition in conditions:
        if condition not in CONDITIONS:
            print(f"link_network: no condition {condition!r} ({', '.join(CONDITIONS)})")
            return 2
        child_process = subprocess.Popen(
            ["unshare", "--net", "--", sys.executable, os.path.abspath(__file__),
             "--condition", condition], stdout=subprocess.PIPE, text=True,
            preexec_fn=die_with_parent)
        try:
            out, _ = child_process.communicate(timeout=CHILD_LIMIT)
        except subprocess.TimeoutExpired:
            child_process.kill()
            out, _ = child_process.communicate()
            out += f"\nFAILED took longer than {CHILD_LIMIT} s"
        figures = {"failed": "no result"}
        for line in out.splitlines():
            if line.startswith("FIGURES "):
                figures = json.loads(line[8:])
            elif line.startswith("FAILED "):
                figures = {"failed": line[7:]}
        results[condition] = figures
        if "failed" in figures:
            print(f"{condition:10} FAILED: {figures['failed']}", flush=True)
        else:
            print(row(condition, figures), flush=True)
    print("link_network " + json.dumps(results, sort_keys=True))
    return 1 if any("failed" in figures for figures in results.values()) else 0


if __name__ == "__main__":
    sys.exit(main())
