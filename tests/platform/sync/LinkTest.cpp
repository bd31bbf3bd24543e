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
#include <filesystem>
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

#include "LinkFixtures.h"

namespace {

using namespace linktest;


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
		// A beat into that bar: a start on the bar itself would be joined on it.
		snooze_until(state.timeAtBeat(bar + 1, 4).count(), B_SYSTEM_TIMEBASE);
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

namespace {

// The child's work for the led starts: for each quantum, a Klapo with that quantum and a peer
// that starts the session the way a person at another program does (playing from now, beat 0
// on the next bar) 20 to 70 ms before a bar. Figures: "quantum before_ms pulse_off_bar_us".
int StartsLedJustBeforeABar(const std::string& home, const std::string& figures)
{
	std::string why;
	if (!enter_private_network(&why)) {
		fprintf(stderr, "%s\n", why.c_str());
		return 77;
	}
	FILE* out = fopen(figures.c_str(), "w");
	for (int32 quantum : {4, 3}) {
		MonotonicLink peer(120);
		peer.enableStartStopSync(true);
		peer.enable(true);
		const std::string dir = home + "/q" + std::to_string(quantum);
		const std::string log = dir + ".pulses";
		RunningKlapo klapo({"--link", "--link-start-stop", "--link-quantum",
			std::to_string(quantum)}, dir, log);
		if (klapo.WaitForLine("link: 1 peer") < 0) {
			fprintf(stderr, "no session: %s\n", klapo.Output().c_str());
			return 1;
		}
		for (bigtime_t before : {5000, 20000, 45000, 70000}) {
			auto state = peer.captureAppSessionState();
			const double bar = std::ceil(state.beatAtTime(std::chrono::microseconds(
				system_time() + 300000), quantum) / quantum) * quantum;
			const bigtime_t barTime = state.timeAtBeat(bar, quantum).count();
			snooze_until(barTime - before, B_SYSTEM_TIMEBASE);
			const bigtime_t pressed = system_time();
			state = peer.captureAppSessionState();
			state.setIsPlayingAndRequestBeatAtTime(true, std::chrono::microseconds(pressed), 0,
				quantum);
			peer.commitAppSessionState(state);
			const size_t count = read_pulses(log).size();
			const bigtime_t heard = klapo.WaitForLine("link: playing", pressed);
			if (heard < 0 || !wait_for_pulses(log, count + 4)) {
				fprintf(stderr, "the start did not reach the Klapo: %s\n", klapo.Output().c_str());
				return 1;
			}
			const bigtime_t first = read_pulses(log)[count];
			state = peer.captureAppSessionState();
			const double pulse = std::round(state.beatAtTime(std::chrono::microseconds(first),
				quantum) * 4);
			// How far the first pulse is from the bar the peer started on (a bar late is
			// a whole bar's microseconds), and when the Klapo said it follows the start.
			fprintf(out, "%d %lld %lld %.0f %lld\n", (int)quantum, (long long)(before / 1000),
				(long long)(first - barTime), std::fmod(pulse, 4.0 * quantum),
				(long long)(heard - barTime));
			const bigtime_t stopped = system_time();
			state.setIsPlaying(false, std::chrono::microseconds(stopped));
			peer.commitAppSessionState(state);
			if (klapo.WaitForLine("link: stopped", stopped) < 0)
				return 1;
		}
	}
	fclose(out);
	return 0;
}

}  // namespace

// A peer that starts the session 5-70 ms before a bar (with bars of 4 and of 3 beats): the
// Klapo joins that start on its bar, never a bar late.
TEST(LinkTest, AStartLedJustBeforeABarIsJoinedOnThatBar)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root for a private network namespace (unshare -n)";
	std::string figures;
	run_in_child(&StartsLedJustBeforeABar, &figures);
	if (IsSkipped() || HasFatalFailure())
		return;
	std::istringstream in(figures);
	constexpr long long kPulse = 125000;  // 120 BPM, four pulses a beat
	int quantum, before, place;
	long long off, heard;
	int trials = 0;
	while (in >> quantum >> before >> off >> place >> heard) {
		printf("quantum %d, started %d ms before the bar: first pulse %.1f ms after it "
			"(the start followed %.1f ms after it)\n", quantum, before, off / 1000.0,
			heard / 1000.0);
		// On the session's pulses, and on the bar itself: a first pulse the clock could not
		// make in time goes out late, but less than a pulse late. Only a machine so busy that
		// the Klapo took up the start later than that comes in on a later pulse: the first
		// one after it, never a bar later.
		const long long nearest = (off + kPulse / 2) / kPulse * kPulse;
		EXPECT_LE(std::llabs(off - nearest), 1000) << quantum << " " << before;
		EXPECT_GE(off, -1000) << quantum << " " << before;
		EXPECT_LT(off, std::max(kPulse, heard + kPulse)) << quantum << " " << before;
		trials++;
	}
	EXPECT_EQ(trials, 8);
}

namespace {

// Track 0's playhead in the session a Klapo autosaved at quit (its "position"), or -1. Each
// Klapo has a state folder of its own, so the one autosave there is its run's.
double autosaved_position(const std::string& stateHome)
{
	std::error_code error;
	for (const auto& entry : std::filesystem::directory_iterator(stateHome + "/klapo", error)) {
		const std::string name = entry.path().filename().string();
		if (name.rfind("autosave", 0) != 0 || entry.path().extension() != ".klapo")
			continue;
		std::ifstream in(entry.path());
		std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
		const size_t at = text.find("\"position\"");
		if (at != std::string::npos)
			return std::atof(text.c_str() + text.find(':', at) + 1);
	}
	return -1;
}

// The child's work for bar lock: the first Klapo plays a while alone with the peer, the
// second joins the session while it plays; the peer stops and starts them both, stops them,
// and both quit. Figures: "position first second".
int TwoKlaposStartedByOnePeer(const std::string& home, const std::string& figures)
{
	std::string why;
	if (!enter_private_network(&why)) {
		fprintf(stderr, "%s\n", why.c_str());
		return 77;
	}
	MonotonicLink peer(120);
	peer.enableStartStopSync(true);
	peer.enable(true);
	auto set_playing = [&](bool playing) {
		auto state = peer.captureAppSessionState();
		state.setIsPlayingAndRequestBeatAtTime(playing, std::chrono::microseconds(system_time()),
			0, 4);
		peer.commitAppSessionState(state);
	};
	const std::string logA = home + "/a.pulses", logB = home + "/b.pulses";
	auto first = std::make_unique<RunningKlapo>(std::vector<std::string>{"--link",
		"--link-start-stop"}, home + "/a", logA);
	if (first->WaitForLine("link: 1 peer") < 0)
		return 1;
	// Not the tempo a Klapo starts with: the period it takes from the session is a change of
	// its work, so that it autosaves (with the playheads) at quit.
	auto state = peer.captureAppSessionState();
	const bigtime_t tempoAt = system_time();
	state.setTempo(121, std::chrono::microseconds(tempoAt));
	peer.commitAppSessionState(state);
	if (first->WaitForLine("link: tempo 121.000 BPM", tempoAt) < 0)
		return 1;
	set_playing(true);
	if (!wait_for_pulses(logA, 22))
		return 2;
	auto second = std::make_unique<RunningKlapo>(std::vector<std::string>{"--link",
		"--link-start-stop"}, home + "/b", logB);
	// Joining a session that plays starts nothing (Link hands on a start only as it is made).
	if (second->WaitForLine("link: 2 peers") < 0)
		return 3;
	const bigtime_t stopped = system_time();
	set_playing(false);
	if (first->WaitForLine("link: stopped", stopped) < 0)
		return 4;
	const bigtime_t restarted = system_time();
	set_playing(true);
	if (first->WaitForLine("link: playing", restarted) < 0
		|| second->WaitForLine("link: playing", restarted) < 0)
		return 5;
	const size_t a = read_pulses(logA).size(), b = read_pulses(logB).size();
	if (!wait_for_pulses(logA, a + 21) || !wait_for_pulses(logB, b + 21))
		return 6;
	const bigtime_t stoppedAgain = system_time();
	set_playing(false);
	if (first->WaitForLine("link: stopped", stoppedAgain) < 0
		|| second->WaitForLine("link: stopped", stoppedAgain) < 0)
		return 7;
	first->Quit();
	second->Quit();
	FILE* out = fopen(figures.c_str(), "w");
	fprintf(out, "%f %f %zu %zu\n", autosaved_position(home + "/a"),
		autosaved_position(home + "/b"), read_pulses(logA).size() - a,
		read_pulses(logB).size() - b);
	fclose(out);
	return 0;
}

}  // namespace

// Bar lock: two Klapos that played different stretches before, started together by a peer,
// start every loop at its left point on the bar and so stay on the same step.
TEST(LinkTest, TwoKlaposStartedByOnePeerAreOnTheSameStep)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root for a private network namespace (unshare -n)";
	std::string figures;
	run_in_child(&TwoKlaposStartedByOnePeer, &figures);
	if (IsSkipped() || HasFatalFailure())
		return;
	std::istringstream in(figures);
	double first = -2, second = -2;
	size_t pulsesA = 0, pulsesB = 0;
	in >> first >> second >> pulsesA >> pulsesB;
	printf("after the common start: %zu and %zu pulses, track 0 at step %.2f and %.2f\n",
		pulsesA, pulsesB, first, second);
	EXPECT_EQ(pulsesA, pulsesB);
	EXPECT_GE(first, 0);
	EXPECT_EQ(first, second);
}
