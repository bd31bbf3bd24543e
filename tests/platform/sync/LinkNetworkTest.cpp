// Three Klapos on three hosts of a small network of the test's own: four network namespaces
// (the test's, with a bridge and a Link peer on it, and one for each Klapo, joined to the
// bridge by a veth pair), addresses in 10.77.0.0/24 inside them only. One host is cut off
// the bridge long enough for Link to lose it, the peer changes the tempo meanwhile, and the
// host is joined again; then a Klapo quits. From the pulse logs: the healed host plays on at
// once on the session's beat, the others never feel the join or the quit, every host is
// within a millisecond of the others and of the peer's beats, and the quit reaches the peer
// at once. Needs root (unshare, ip, nsenter); skips without it. All the namespaces end with
// the test's processes.
#include <sys/prctl.h>

#include <chrono>
#include <cmath>
#include <map>
#include <sstream>

#include "LinkFixtures.h"

namespace {

using namespace linktest;

constexpr int kHosts = 3;
constexpr double kTempo = 120;       // before the cut
// Set by the peer while the host is cut off: slower, so that the session's beat falls behind
// the cut-off host's and its beat moves back at the heal.
constexpr double kCutTempo = 100;

// Runs a shell command in this (the test's) namespace; false with what it printed.
bool run(const std::string& command, std::string* why)
{
	testsupport::CommandResult result = testsupport::run_command(command + " 2>&1");
	if (result.status == 0)
		return true;
	*why = command + ": " + result.out;
	return false;
}

// A process that only holds a network namespace of its own until it is killed (or the test's
// process ends).
pid_t hold_namespace()
{
	int ready[2];
	if (pipe(ready) != 0)
		return -1;
	pid_t pid = fork();
	if (pid == 0) {
		prctl(PR_SET_PDEATHSIG, SIGKILL);
		close(ready[0]);
		const char ok = unshare(CLONE_NEWNET) == 0 ? 1 : 0;
		(void)!write(ready[1], &ok, 1);
		close(ready[1]);
		for (;;)
			pause();
	}
	close(ready[1]);
	char ok = 0;
	if (pid < 0 || read(ready[0], &ok, 1) != 1 || ok != 1) {
		if (pid > 0) {
			kill(pid, SIGKILL);
			waitpid(pid, nullptr, 0);
		}
		pid = -1;
	}
	close(ready[0]);
	return pid;
}

// The namespaces of the hosts, killed (and so gone) when this goes.
struct Hosts {
	pid_t pids[kHosts] = {-1, -1, -1};
	~Hosts()
	{
		for (pid_t pid : pids) {
			if (pid > 0) {
				kill(pid, SIGKILL);
				waitpid(pid, nullptr, 0);
			}
		}
	}
	std::string Netns(int host) const
	{
		return "/proc/" + std::to_string(pids[host]) + "/ns/net";
	}
};

// The bridge in this namespace, with the test's peer's address, and each host on it.
bool build_network(Hosts* hosts, std::string* why)
{
	if (!run("ip link set lo up && ip link add br0 type bridge mcast_snooping 0"
			" && ip addr add 10.77.0.1/24 dev br0 && ip link set br0 up"
			" && ip route add 224.0.0.0/4 dev br0", why))
		return false;
	for (int host = 0; host < kHosts; host++) {
		hosts->pids[host] = hold_namespace();
		if (hosts->pids[host] < 0) {
			*why = "could not make a namespace for a host";
			return false;
		}
		const std::string port = "vh" + std::to_string(host);
		const std::string inside = "nsenter --net=" + hosts->Netns(host) + " ";
		if (!run("ip link add " + port + " type veth peer name eth0 netns "
				+ std::to_string(hosts->pids[host]) + " && ip link set " + port
				+ " master br0 up", why)
			|| !run(inside + "ip link set lo up && " + inside + "ip addr add 10.77.0."
				+ std::to_string(11 + host) + "/24 dev eth0 && " + inside
				+ "ip link set eth0 up && " + inside + "ip route add 224.0.0.0/4 dev eth0", why))
			return false;
	}
	return true;
}

std::string peers_line(int peers)
{
	return "link: " + std::to_string(peers) + (peers == 1 ? " peer" : " peers");
}

// The intervals between a log's pulses that begin and end within [from, to).
std::vector<bigtime_t> intervals(const std::vector<bigtime_t>& times, bigtime_t from,
	bigtime_t to)
{
	std::vector<bigtime_t> out;
	for (size_t i = 1; i < times.size(); i++) {
		if (times[i - 1] >= from && times[i] < to)
			out.push_back(times[i] - times[i - 1]);
	}
	return out;
}

// The child's work: builds the network, plays, cuts, heals and quits, and writes the figures,
// one "name value" a line.
int CutAndHeal(const std::string& home, const std::string& figures)
{
	if (geteuid() != 0) {
		fprintf(stderr, "needs root for network namespaces\n");
		return 77;
	}
	if (unshare(CLONE_NEWNET) != 0) {
		fprintf(stderr, "unshare(CLONE_NEWNET): %s\n", strerror(errno));
		return 77;
	}
	std::string why;
	Hosts hosts;
	if (!build_network(&hosts, &why)) {
		fprintf(stderr, "%s\n", why.c_str());
		return 77;
	}
	MonotonicLink peer(kTempo);
	peer.enableStartStopSync(true);
	peer.enable(true);

	std::vector<std::string> logs;
	std::vector<std::unique_ptr<RunningKlapo>> klapos;
	for (int host = 0; host < kHosts; host++) {
		logs.push_back(home + "/host" + std::to_string(host) + ".pulses");
		klapos.push_back(std::make_unique<RunningKlapo>(
			std::vector<std::string>{"--link", "--link-start-stop"},
			home + "/host" + std::to_string(host), logs.back(), hosts.Netns(host)));
	}
	RunningKlapo& cut = *klapos[kHosts - 1];
	auto fail = [&](const std::string& what) {
		fprintf(stderr, "%s\n", what.c_str());
		for (int host = 0; host < kHosts; host++)
			fprintf(stderr, "host %d: %s\n", host, klapos[host]->Output().c_str());
		return 1;
	};
	auto peer_sees = [&](size_t count) {
		return testsupport::WaitFor([&] { return peer.numPeers() == count; }, kWaitLimit, 1000);
	};
	if (!peer_sees(kHosts))
		return fail("the peer did not find the three Klapos");
	for (auto& klapo : klapos) {
		if (klapo->WaitForLine(peers_line(kHosts)) < 0)
			return fail("a Klapo did not find the others");
	}

	auto state = peer.captureAppSessionState();
	state.setIsPlaying(true, std::chrono::microseconds(system_time()));
	peer.commitAppSessionState(state);
	for (int host = 0; host < kHosts; host++) {
		if (!wait_for_pulses(logs[host], 16))
			return fail("the Klapos did not start with the peer");
	}

	// Cut off: the host's port leaves the bridge until Link on both sides has let go.
	if (!run("ip link set vh" + std::to_string(kHosts - 1) + " nomaster", &why))
		return fail(why);
	if (!peer_sees(kHosts - 1) || cut.WaitForLine(peers_line(0)) < 0)
		return fail("the cut-off host was not lost");
	state = peer.captureAppSessionState();
	const bigtime_t tempoAt = system_time();
	state.setTempo(kCutTempo, std::chrono::microseconds(tempoAt));
	peer.commitAppSessionState(state);
	char tempoLine[64];
	snprintf(tempoLine, sizeof(tempoLine), "link: tempo %.3f BPM", kCutTempo);
	bigtime_t tempoKnown[2];
	for (int host = 0; host < 2; host++) {
		tempoKnown[host] = klapos[host]->WaitForLine(tempoLine, tempoAt);
		if (tempoKnown[host] < 0)
			return fail("the tempo did not reach the connected hosts");
	}

	// Healed once the session's beat has fallen a beat behind the cut-off host's (a third of
	// a beat a second, and about half a second for Link to take the session up again): the
	// healed host's beat moves back at the heal.
	snooze_until(tempoAt + 2500000, B_SYSTEM_TIMEBASE);
	const bigtime_t healed = system_time();
	if (!run("ip link set vh" + std::to_string(kHosts - 1) + " master br0", &why))
		return fail(why);
	if (!peer_sees(kHosts))
		return fail("the cut-off host did not come back");
	const bigtime_t known = cut.WaitForLine(tempoLine, healed);
	if (known < 0)
		return fail("the healed host did not take the session's tempo");
	const size_t before = read_pulses(logs[kHosts - 1]).size();
	if (!wait_for_pulses(logs[kHosts - 1], before + 24))
		return fail("the healed host did not play on");

	// A quit: the peer sees it at once.
	const bigtime_t quitAt = system_time();
	klapos[1]->AskToQuit();
	if (!peer_sees(kHosts - 1))
		return fail("the peer still counts the Klapo that quit");
	const bigtime_t quitSeen = system_time() - quitAt;
	klapos[1]->Quit();
	for (int host : {0, 2}) {
		const size_t count = read_pulses(logs[host]).size();
		if (!wait_for_pulses(logs[host], count + 16))
			return fail("a host stopped after the quit");
	}

	// The figures. The pulses of the period since the heal as the peer saw the session.
	const auto session = peer.captureAppSessionState();
	const double period = 60e6 / (kCutTempo * 4);
	FILE* out = fopen(figures.c_str(), "w");
	fprintf(out, "quit_seen %lld\n", (long long)quitSeen);
	std::vector<std::vector<bigtime_t>> times;
	for (int host = 0; host < kHosts; host++)
		times.push_back(read_pulses(logs[host]));
	// The healed host: no gap longer than a pulse (of either tempo) from the heal on.
	bigtime_t longest = 0;
	for (bigtime_t gap : intervals(times[kHosts - 1], healed - 1000000, INT64_MAX))
		longest = std::max(longest, gap);
	fprintf(out, "healed_longest_gap %lld\n", (long long)longest);
	fprintf(out, "healed_gap_limit %lld\n",
		(long long)(1.5 * 60e6 / (std::min(kTempo, kCutTempo) * 4)));
	// From 200 ms after each host knew the new tempo (the pulses it had sent by then were
	// placed before) every pulse interval is the period: the heal (a join of the healed host)
	// and the quit (a leave) do not move the beat, and the healed host plays on after them.
	const bigtime_t knownBy[kHosts] = {tempoKnown[0], tempoKnown[1], known};
	for (int host = 0; host < kHosts; host++) {
		const bigtime_t until = host == 1 ? quitAt : INT64_MAX;
		for (bigtime_t gap : intervals(times[host], knownBy[host] + 200000, until)) {
			if (gap < 0.9 * period || gap > 1.1 * period)
				fprintf(out, "odd_interval %d %lld\n", host, (long long)gap);
		}
	}
	// Once the healed host knows the tempo, every pulse of every host on the peer's beats.
	std::vector<double> errors;
	for (int host = 0; host < kHosts; host++) {
		const bigtime_t until = host == 1 ? quitAt : INT64_MAX;
		for (bigtime_t when : times[host]) {
			if (when < known + 200000 || when >= until)
				continue;
			const std::chrono::microseconds at(when);
			const double pulse = std::round(session.beatAtTime(at, 4) * 4);
			errors.push_back(std::fabs(
				(double)(when - session.timeAtBeat(pulse / 4, 4).count())));
		}
	}
	fprintf(out, "placed %zu\n", errors.size());
	fprintf(out, "off_beat_max %.1f\n", percentile(errors, 1.0));
	fclose(out);
	return 0;
}

}  // namespace

TEST(LinkNetworkTest, AHostCutOffAndHealedPlaysOnOnTheSessionsBeat)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root for network namespaces (unshare -n, ip, nsenter)";
	std::string figures;
	run_in_child(&CutAndHeal, &figures);
	if (IsSkipped() || HasFatalFailure())
		return;
	std::istringstream in(figures);
	std::string name;
	double value;
	std::map<std::string, double> seen;
	while (in >> name) {
		if (name == "odd_interval") {
			int host;
			in >> host >> value;
			ADD_FAILURE() << "host " << host << " had a pulse interval of " << value << " us";
			continue;
		}
		in >> value;
		seen[name] = value;
	}
	printf("quit seen by the peer after %.1f ms; the healed host's longest gap %.1f ms; "
		"%d pulses off the peer's beats by at most %.1f us\n", seen["quit_seen"] / 1000,
		seen["healed_longest_gap"] / 1000, (int)seen["placed"], seen["off_beat_max"]);
	EXPECT_LT(seen["quit_seen"], 500000);
	EXPECT_LE(seen["healed_longest_gap"], seen["healed_gap_limit"]);
	EXPECT_GE(seen["placed"], 60);
	EXPECT_LT(seen["off_beat_max"], 1000);
}
