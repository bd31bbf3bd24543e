// Klapo in a Link session with other programs: two real Klapo processes (headless display,
// null audio) and a Link peer of the test's own, all inside a private network namespace with
// only loopback, so that no Link traffic ever leaves this machine. They share the peer's tempo,
// and their pulses (each one's leaving time in a KLAPO_PULSE_LOG file) fall on the session's
// beats through the peer's starts, tempo changes and stops. Needs root (unshare); skips
// without it.
#include <gtest/gtest.h>

#include <ableton/Link.hpp>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <OS.h>

#include "SpawnProgram.h"
#include "WaitFor.h"

namespace {

constexpr bigtime_t kWaitLimit = 20000000;

// The calling process (a forked child) gets a network namespace of its own with loopback up
// and multicast routed through it; false with the reason when that cannot be done.
bool enter_private_network(std::string* why)
{
	if (geteuid() != 0) {
		*why = "needs root for a private network namespace (unshare -n)";
		return false;
	}
	if (unshare(CLONE_NEWNET) != 0) {
		*why = std::string("unshare(CLONE_NEWNET): ") + strerror(errno);
		return false;
	}
	if (system("ip link set lo up && ip route add 224.0.0.0/4 dev lo") != 0) {
		*why = "ip could not set up loopback in the namespace (iproute2)";
		return false;
	}
	return true;
}

// A Klapo process whose standard output is read line by line, each line with when it came.
class RunningKlapo {
public:
	RunningKlapo(const std::vector<std::string>& args, const std::string& home,
		const std::string& pulseLog = "")
	{
		int fds[2];
		if (pipe(fds) != 0)
			return;
		setenv("KLAPO_DISPLAY", "headless", 1);
		setenv("KLAPO_AUDIO", "null", 1);
		setenv("XDG_CONFIG_HOME", home.c_str(), 1);
		setenv("XDG_STATE_HOME", home.c_str(), 1);
		if (pulseLog.empty())
			unsetenv("KLAPO_PULSE_LOG");
		else
			setenv("KLAPO_PULSE_LOG", pulseLog.c_str(), 1);
		fPid = testsupport::spawn_program(KLAPO_BINARY, args, fds[1], fds[0]);
		close(fds[1]);
		fReader = std::thread([this, fd = fds[0]] { Read(fd); });
	}

	~RunningKlapo()
	{
		if (fPid > 0) {
			kill(fPid, SIGTERM);
			waitpid(fPid, nullptr, 0);
		}
		if (fReader.joinable())
			fReader.join();
	}

	// When the line first came (waiting for it up to 20 s), or -1.
	bigtime_t WaitForLine(const std::string& line, bigtime_t after = 0)
	{
		bigtime_t found = -1;
		testsupport::WaitFor([&] {
			std::lock_guard<std::mutex> lock(fLock);
			for (const auto& [when, text] : fLines) {
				if (text == line && when >= after) {
					found = when;
					return true;
				}
			}
			return false;
		}, kWaitLimit);
		return found;
	}

	std::string Output()
	{
		std::lock_guard<std::mutex> lock(fLock);
		std::string all;
		for (const auto& entry : fLines)
			all += entry.second + "\n";
		return all;
	}

private:
	void Read(int fd)
	{
		std::string pending;
		char buffer[256];
		ssize_t got;
		while ((got = read(fd, buffer, sizeof(buffer))) > 0) {
			pending.append(buffer, (size_t)got);
			size_t end;
			while ((end = pending.find('\n')) != std::string::npos) {
				std::lock_guard<std::mutex> lock(fLock);
				fLines.emplace_back(system_time(), pending.substr(0, end));
				pending.erase(0, end + 1);
			}
		}
		close(fd);
	}

	pid_t fPid = -1;
	std::thread fReader;
	std::mutex fLock;
	std::vector<std::pair<bigtime_t, std::string>> fLines;
};

// The child's work; it prints what went wrong and returns the exit status.
int TwoKlapos(const std::string& home, const std::string& figures)
{
	std::string why;
	if (!enter_private_network(&why)) {
		fprintf(stderr, "%s\n", why.c_str());
		return 77;
	}
	// Both at 120 BPM (125 ms a pulse, four to the beat).
	RunningKlapo first({"--link"}, home + "/a");
	if (first.WaitForLine("link: 0 peers") < 0) {
		fprintf(stderr, "first: %s\n", first.Output().c_str());
		return 1;
	}
	RunningKlapo second({"--link"}, home + "/b");
	if (second.WaitForLine("link: 1 peer") < 0 || first.WaitForLine("link: 1 peer") < 0) {
		fprintf(stderr, "first: %s\nsecond: %s\n", first.Output().c_str(),
			second.Output().c_str());
		return 2;
	}

	// A peer of the test's own joins (whose session wins depends on which began first), then
	// sets tempos the Klapos must follow.
	ableton::Link peer(90);
	peer.enable(true);
	const bigtime_t joinLimit = system_time() + kWaitLimit;
	while (peer.numPeers() < 2 && system_time() < joinLimit)
		snooze(1000);
	if (peer.numPeers() < 2 || first.WaitForLine("link: 2 peers") < 0) {
		fprintf(stderr, "peer sees %d peers\n", (int)peer.numPeers());
		return 3;
	}

	FILE* out = fopen(figures.c_str(), "w");
	for (double tempo : {140.0, 97.5, 133.0}) {
		auto state = peer.captureAppSessionState();
		const bigtime_t set = system_time();
		state.setTempo(tempo, peer.clock().micros());
		peer.commitAppSessionState(state);
		char line[64];
		snprintf(line, sizeof(line), "link: tempo %.3f BPM", tempo);
		bigtime_t a = first.WaitForLine(line, set);
		bigtime_t b = second.WaitForLine(line, set);
		if (a < 0 || b < 0) {
			fprintf(stderr, "%s not seen:\nfirst: %s\nsecond: %s\n", line,
				first.Output().c_str(), second.Output().c_str());
			return 5;
		}
		fprintf(out, "%f %lld %lld\n", tempo, (long long)(a - set), (long long)(b - set));
	}
	fclose(out);
	return 0;
}

// A Link peer on the clock of the program's system_time() (CLOCK_MONOTONIC), so that the
// times in the pulse logs go into its timeline as they are.
using MonotonicLink = ableton::BasicLink<ableton::platforms::linux::ClockMonotonic>;

// The whole lines of a pulse log: when each pulse's sound left the device.
std::vector<bigtime_t> read_pulses(const std::string& path)
{
	std::ifstream in(path);
	std::vector<bigtime_t> times;
	std::string line;
	while (std::getline(in, line) && !in.eof())
		times.push_back(std::stoll(line));
	return times;
}

bool wait_for_pulses(const std::string& path, size_t count)
{
	return testsupport::WaitFor([&] { return read_pulses(path).size() >= count; }, kWaitLimit,
		5000);
}

// One stretch of the session at one tempo, as the peer saw it.
struct Stretch {
	bigtime_t from;
	bigtime_t to;
	MonotonicLink::SessionState state;
};

// Where a pulse fell on the session's grid of `pulsesPerBeat` to the beat (bars of four
// beats): the pulse's number and how far off its place it sounded. False for a pulse too
// near a tempo change, which the grid it went out on may have moved.
bool place_on_grid(bigtime_t when, int32 pulsesPerBeat, const std::vector<Stretch>& stretches,
	int64* pulse, double* error)
{
	for (const Stretch& stretch : stretches) {
		if (when < stretch.from || when >= stretch.to)
			continue;
		const std::chrono::microseconds at(when);
		*pulse = std::llround(stretch.state.beatAtTime(at, 4) * pulsesPerBeat);
		*error = (double)(when
			- stretch.state.timeAtBeat((double)*pulse / pulsesPerBeat, 4).count());
		return true;
	}
	return false;
}

double percentile(std::vector<double> values, double share)
{
	if (values.empty())
		return 0;
	std::sort(values.begin(), values.end());
	return values[(size_t)std::min((double)values.size() - 1, share * values.size())];
}

// The child's work for the beat test: figures go to `figures`, one "name value" a line.
int KlaposOnTheBeat(const std::string& home, const std::string& figures)
{
	std::string why;
	if (!enter_private_network(&why)) {
		fprintf(stderr, "%s\n", why.c_str());
		return 77;
	}
	MonotonicLink peer(120);
	peer.enableStartStopSync(true);
	peer.enable(true);
	const std::string logA = home + "/a.pulses", logB = home + "/b.pulses";
	// Four and eight pulses to the beat: the second's odd pulses fall between the first's.
	RunningKlapo first({"--link", "--link-start-stop"}, home + "/a", logA);
	RunningKlapo second({"--link", "--link-start-stop", "--pulses-per-beat", "8"}, home + "/b",
		logB);
	auto fail = [&](const char* what) {
		fprintf(stderr, "%s\nfirst: %s\nsecond: %s\n", what, first.Output().c_str(),
			second.Output().c_str());
		return 1;
	};
	if (first.WaitForLine("link: 2 peers") < 0 || second.WaitForLine("link: 2 peers") < 0)
		return fail("the Klapos and the peer did not find each other");

	std::vector<Stretch> stretches;
	auto set_tempo = [&](double tempo) {
		auto state = peer.captureAppSessionState();
		const bigtime_t at = system_time();
		state.setTempo(tempo, std::chrono::microseconds(at));
		peer.commitAppSessionState(state);
		// Pulses on their way when the tempo changed are on the old grid: 50 ms is more than
		// a pulse's lead, the output latency and the way to the Klapos.
		bigtime_t from = at;
		if (!stretches.empty()) {
			stretches.back().to = at;
			from = at + 50000;
		}
		stretches.push_back({from, INT64_MAX, peer.captureAppSessionState()});
		char line[64];
		snprintf(line, sizeof(line), "link: tempo %.3f BPM", tempo);
		return first.WaitForLine(line, at) >= 0 && second.WaitForLine(line, at) >= 0;
	};
	auto set_playing = [&](bool playing) {
		auto state = peer.captureAppSessionState();
		const bigtime_t at = system_time();
		state.setIsPlaying(playing, std::chrono::microseconds(at));
		peer.commitAppSessionState(state);
		const char* line = playing ? "link: playing" : "link: stopped";
		return first.WaitForLine(line, at) >= 0 && second.WaitForLine(line, at) >= 0 ? at : -1;
	};

	if (!set_tempo(123))
		return fail("the tempo did not reach both");
	const bigtime_t started = set_playing(true);
	if (started < 0 || !wait_for_pulses(logA, 48) || !wait_for_pulses(logB, 96))
		return fail("the Klapos did not start with the session");
	if (!set_tempo(141))
		return fail("the second tempo did not reach both");
	const size_t a = read_pulses(logA).size(), b = read_pulses(logB).size();
	if (!wait_for_pulses(logA, a + 48) || !wait_for_pulses(logB, b + 96))
		return fail("the Klapos stopped pulsing after the tempo change");
	const bigtime_t stopped = set_playing(false);
	if (stopped < 0)
		return fail("the Klapos did not stop with the session");
	// A clock that went on would sound on the next bar: wait for it to pass, then restart.
	// Each Klapo must be silent until the restart's bar, then on it again.
	{
		auto state = peer.captureAppSessionState();
		const double bar = std::ceil(state.beatAtTime(std::chrono::microseconds(stopped), 4)
			/ 4 + 1) * 4;
		snooze_until(state.timeAtBeat(bar, 4).count(), B_SYSTEM_TIMEBASE);
	}
	const bigtime_t restarted = set_playing(true);
	const size_t a2 = read_pulses(logA).size(), b2 = read_pulses(logB).size();
	if (restarted < 0 || !wait_for_pulses(logA, a2 + 8) || !wait_for_pulses(logB, b2 + 16))
		return fail("the Klapos did not start again with the session");

	FILE* out = fopen(figures.c_str(), "w");
	std::vector<double> errors;
	std::map<int64, bigtime_t> firstAt;  // the first Klapo's pulses by their beat x 4
	for (int32 which = 0; which < 2; which++) {
		const int32 pulsesPerBeat = which == 0 ? 4 : 8;
		const std::vector<bigtime_t> times = read_pulses(which == 0 ? logA : logB);
		int64 pulse;
		double error;
		bool seenStart = false, seenRestart = false;
		for (bigtime_t when : times) {
			if (when > stopped + 100000 && when < restarted) {
				fprintf(out, "playing_while_stopped %lld\n", (long long)(when - stopped));
				continue;
			}
			if (!place_on_grid(when, pulsesPerBeat, stretches, &pulse, &error))
				continue;
			errors.push_back(std::fabs(error));
			// The first pulse of each start is on a bar.
			const bool restart = when >= restarted;
			if (!(restart ? seenRestart : seenStart))
				fprintf(out, "start_off_bar %lld\n", (long long)(pulse % (4 * pulsesPerBeat)));
			(restart ? seenRestart : seenStart) = true;
			if (which == 0)
				firstAt[pulse] = when;
			else if (pulse % 2 == 0 && firstAt.count(pulse / 2) != 0)
				fprintf(out, "between %lld\n", (long long)(when - firstAt[pulse / 2]));
		}
		fprintf(out, "pulses %zu\n", times.size());
	}
	fprintf(out, "p99 %.1f\nmax %.1f\n", percentile(errors, 0.99), percentile(errors, 1.0));
	fclose(out);
	return 0;
}

// Runs `work` in a child process (a namespace is the process's own); the test skips when the
// child could not make one.
void run_in_child(const std::function<int(const std::string&, const std::string&)>& work,
	std::string* figures)
{
	char pattern[] = "/tmp/klapo-link-XXXXXX";
	ASSERT_NE(mkdtemp(pattern), nullptr);
	const std::string home = pattern;
	const std::string path = home + "/figures.txt";
	pid_t child = fork();
	if (child == 0)
		_exit(work(home, path));
	int status = 0;
	ASSERT_EQ(waitpid(child, &status, 0), child);
	ASSERT_TRUE(WIFEXITED(status));
	if (WEXITSTATUS(status) == 77)
		GTEST_SKIP() << "no private network namespace here";
	ASSERT_EQ(WEXITSTATUS(status), 0);
	std::ifstream in(path);
	figures->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
	std::string command = "rm -rf " + home;
	(void)system(command.c_str());
}

TEST(LinkTest, TwoKlaposAndAPeerShareOneTempo)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root for a private network namespace (unshare -n)";
	std::string figures;
	run_in_child(&TwoKlapos, &figures);
	if (IsSkipped() || HasFatalFailure())
		return;
	std::istringstream in(figures);
	double tempo;
	long long first, second;
	int count = 0;
	while (in >> tempo >> first >> second) {
		printf("%.1f BPM reached the Klapos in %lld and %lld us\n", tempo, first, second);
		EXPECT_LT(first, 500000) << tempo;
		EXPECT_LT(second, 500000) << tempo;
		count++;
	}
	EXPECT_EQ(count, 3);
}

}  // namespace

// Two Klapos follow a peer's start, tempo change, stop and restart: every pulse sounds on its
// place in the session's grid of beats, each start on a bar, nothing while stopped, and the
// two Klapos' common pulses together.
TEST(LinkTest, PulsesOfTwoKlaposFallOnTheSessionsBeats)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root for a private network namespace (unshare -n)";
	std::string figures;
	run_in_child(&KlaposOnTheBeat, &figures);
	if (IsSkipped() || HasFatalFailure())
		return;
	std::istringstream in(figures);
	std::string name;
	double value;
	std::vector<double> between;
	int32 starts = 0, pulseCounts = 0;
	while (in >> name >> value) {
		if (name == "between")
			between.push_back(std::fabs(value));
		else if (name == "start_off_bar") {
			EXPECT_EQ(value, 0) << "a start is " << value << " pulses after its bar";
			starts++;
		} else if (name == "playing_while_stopped")
			ADD_FAILURE() << "a pulse " << value << " us after the session stopped";
		else if (name == "pulses") {
			EXPECT_GE(value, 104);
			pulseCounts++;
		} else if (name == "p99") {
			printf("pulses off the session's beats: p99 %.1f us", value);
			EXPECT_LT(value, 1000);
		} else if (name == "max")
			printf(", max %.1f us\n", value);
	}
	EXPECT_EQ(starts, 4);
	EXPECT_EQ(pulseCounts, 2);
	ASSERT_GE(between.size(), 90u);
	printf("the two Klapos' common pulses apart: p99 %.1f us, max %.1f us over %zu\n",
		percentile(between, 0.99), percentile(between, 1.0), between.size());
	EXPECT_LT(percentile(between, 0.99), 1000);
}
