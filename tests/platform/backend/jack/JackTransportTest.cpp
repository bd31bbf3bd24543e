// The real program with --jack-transport on a dummy server of the test's own: a client of the
// test's starts and stops the transport and, as its timebase master, gives the tempo. Klapo
// plays while the transport rolls (its MIDI start and stop, heard by the capture client) and
// its period follows the tempo (its MIDI clock, 24 to the beat, comes at that tempo).
#include <gtest/gtest.h>

#include <jack/jack.h>
#include <jack/transport.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "JackTestServer.h"
#include "SoundFixtures.h"
#include "WaitFor.h"

extern char** environ;

namespace {

using jacktest::JackCapture;
using jacktest::JackServer;
using jacktest::MidiEvent;
using testsupport::WaitFor;

constexpr bigtime_t kWaitLimit = 20000000;
constexpr int32 kRate = 48000;
constexpr uint8 kClock = 0xf8;
constexpr uint8 kStart = 0xfa;
constexpr uint8 kStop = 0xfc;

// A client "master" that rolls and stops the transport and, as its timebase master, gives
// bars and beats at `tempo`.
class TransportMaster {
public:
	bool Open()
	{
		jack_status_t status;
		fClient = jack_client_open("master", JackNoStartServer, &status);
		return fClient != nullptr && jack_activate(fClient) == 0
			&& jack_set_timebase_callback(fClient, 0, &TransportMaster::Timebase, this) == 0;
	}
	~TransportMaster()
	{
		if (fClient != nullptr)
			jack_client_close(fClient);
	}
	void SetTempo(double tempo) { fTempo.store(tempo); }
	void Roll() { jack_transport_start(fClient); }
	// The server's frame time of the first cycle that rolled, or -1.
	int64 RolledAt() const { return fRolledAt.load(); }
	void Halt() { jack_transport_stop(fClient); }

private:
	static void Timebase(jack_transport_state_t state, jack_nframes_t, jack_position_t* position,
		int, void* arg)
	{
		TransportMaster* self = static_cast<TransportMaster*>(arg);
		if (state == JackTransportRolling && self->fRolledAt.load() < 0)
			self->fRolledAt.store(jack_last_frame_time(self->fClient));
		position->valid = JackPositionBBT;
		position->bar = 1;
		position->beat = 1;
		position->tick = 0;
		position->bar_start_tick = 0;
		position->beats_per_bar = 4;
		position->beat_type = 4;
		position->ticks_per_beat = 1920;
		position->beats_per_minute = self->fTempo.load();
	}

	jack_client_t* fClient = nullptr;
	std::atomic<double> fTempo{120};
	std::atomic<int64> fRolledAt{-1};
};

// The program, its standard output going to a file.
class Program {
public:
	Program(const std::vector<std::string>& args, const std::string& home,
		const std::string& output)
	{
		std::vector<std::string> all = {KLAPO_BINARY};
		all.insert(all.end(), args.begin(), args.end());
		std::vector<char*> argv;
		for (std::string& arg : all)
			argv.push_back(arg.data());
		argv.push_back(nullptr);
		setenv("KLAPO_DISPLAY", "headless", 1);
		setenv("KLAPO_AUDIO", "jack", 1);
		setenv("XDG_CONFIG_HOME", home.c_str(), 1);
		setenv("XDG_STATE_HOME", home.c_str(), 1);
		posix_spawn_file_actions_t actions;
		posix_spawn_file_actions_init(&actions);
		posix_spawn_file_actions_addopen(&actions, 1, output.c_str(),
			O_WRONLY | O_CREAT | O_TRUNC, 0644);
		if (posix_spawn(&fPid, KLAPO_BINARY, &actions, nullptr, argv.data(), environ) != 0)
			fPid = -1;
		posix_spawn_file_actions_destroy(&actions);
	}
	~Program() { Quit(); }
	bool Running() const { return fPid > 0; }
	// SIGTERM asks it to quit as closing its window does; true when it ended with status 0.
	bool Quit()
	{
		if (fPid <= 0)
			return false;
		kill(fPid, SIGTERM);
		int status = 0;
		waitpid(fPid, &status, 0);
		fPid = -1;
		return WIFEXITED(status) && WEXITSTATUS(status) == 0;
	}

private:
	pid_t fPid = -1;
};

std::vector<MidiEvent> realtime_after(const std::vector<MidiEvent>& events, uint8 status,
	int64 from)
{
	std::vector<MidiEvent> found;
	for (const MidiEvent& event : events) {
		if (event.size == 1 && event.bytes[0] == status && event.frame >= from)
			found.push_back(event);
	}
	return found;
}

// Frames from one clock to the next over the last `count` clocks after `from` (the median, so
// a pulse re-anchored by a loaded machine does not count); 0 while there are not so many.
double clock_spacing(const std::vector<MidiEvent>& events, int64 from, size_t count)
{
	std::vector<MidiEvent> clocks = realtime_after(events, kClock, from);
	if (clocks.size() < count + 1)
		return 0;
	std::vector<int64> spacings;
	for (size_t i = clocks.size() - count; i < clocks.size(); i++)
		spacings.push_back(clocks[i].frame - clocks[i - 1].frame);
	std::sort(spacings.begin(), spacings.end());
	return (double)spacings[spacings.size() / 2];
}

TEST(JackTransportTest, PlaysWhileTheTransportRollsAtTheMastersTempo)
{
	std::string why;
	if (!jacktest::jackd_available(&why))
		GTEST_SKIP() << why;
	TempFolder folder;
	JackServer server(kRate, 256, folder.Path("jackd.log"));
	ASSERT_TRUE(server.Start()) << "jackd -d dummy did not come up";
	TransportMaster master;
	ASSERT_TRUE(master.Open());
	master.SetTempo(140);
	JackCapture capture;
	ASSERT_TRUE(capture.Open());

	// Three pulses to the beat: the period is 60,000,000 / (BPM x 3) us.
	Program klapo({"--jack-transport", "--no-connect", "--pulses-per-beat", "3"}, folder.Path(),
		folder.Path("stdout.txt"));
	ASSERT_TRUE(klapo.Running());
	auto said = [&] {
		std::ifstream in(folder.Path("stdout.txt"));
		return std::string((std::istreambuf_iterator<char>(in)),
			std::istreambuf_iterator<char>());
	};
	// Its first look at the transport finds it stopped; by then its client is active, and
	// its ports can be connected.
	ASSERT_TRUE(WaitFor([&] {
		return said().find("jack transport: stopped\n") != std::string::npos;
	}, kWaitLimit)) << said();
	ASSERT_TRUE(capture.Connect("klapo:out_left", "klapo:midi_out"));

	// Rolling: MIDI start, then the clock at 140 BPM (24 to the beat).
	master.Roll();
	ASSERT_TRUE(WaitFor([&] { return !realtime_after(capture.Midi(), kStart, 0).empty(); },
		kWaitLimit)) << said();
	const int64 started = realtime_after(capture.Midi(), kStart, 0)[0].frame;
	printf("MIDI start %.1f ms after the transport rolled\n",
		(started - master.RolledAt()) * 1000.0 / kRate);
	const double at140 = kRate * 60.0 / (140 * 24);
	ASSERT_TRUE(WaitFor([&] { return clock_spacing(capture.Midi(), started, 24) != 0; },
		kWaitLimit));
	EXPECT_NEAR(clock_spacing(capture.Midi(), started, 24), at140, 1.0);

	// A new tempo from the master: the clock follows.
	master.SetTempo(90);
	const double at90 = kRate * 60.0 / (90 * 24);
	EXPECT_TRUE(WaitFor([&] {
		return std::abs(clock_spacing(capture.Midi(), started, 12) - at90) <= 1.0;
	}, kWaitLimit)) << clock_spacing(capture.Midi(), started, 12) << " frames, not " << at90;

	// Stopped: MIDI stop.
	master.Halt();
	EXPECT_TRUE(WaitFor([&] { return !realtime_after(capture.Midi(), kStop, started).empty(); },
		kWaitLimit)) << said();

	EXPECT_TRUE(klapo.Quit());
	capture.Stop();
	const std::string lines = said();
	for (const char* line : {"jack transport: tempo 140.000 BPM\n", "jack transport: rolling\n",
			 "jack transport: tempo 90.000 BPM\n"})
		EXPECT_NE(lines.find(line), std::string::npos) << line << "in:\n" << lines;
	EXPECT_NE(lines.rfind("jack transport: stopped\n"), lines.find("jack transport: stopped\n"))
		<< lines;
}

}  // namespace
