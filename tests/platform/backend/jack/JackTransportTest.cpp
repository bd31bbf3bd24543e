// The real program with --jack-transport on a dummy server of the test's own: a client of the
// test's starts and stops the transport and, as its timebase master, gives the tempo. Klapo
// plays while the transport rolls (its MIDI start and stop, heard by the capture client) and
// its period follows the tempo (its MIDI clock, 24 to the beat, comes at that tempo). With
// --jack-tracks as well, a session's tracks leave on their own pairs. MIDI Start, Continue and
// Stop into klapo:midi_in start and stop it too.
#include <gtest/gtest.h>

#include <jack/jack.h>
#include <jack/transport.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "JackMidiSender.h"
#include "JackProgram.h"
#include "JackTestServer.h"
#include "SoundFixtures.h"
#include "SpawnProgram.h"
#include "WaitFor.h"

namespace {

using jacktest::JackCapture;
using jacktest::JackMidiSender;
using jacktest::JackServer;
using jacktest::MidiEvent;
using jacktest::Program;
using jacktest::TransportMaster;
using jacktest::clock_spacing;
using jacktest::kClock;
using jacktest::kStart;
using jacktest::kStop;
using jacktest::realtime_after;
using jacktest::write_session;
using testsupport::WaitFor;

constexpr bigtime_t kWaitLimit = 20000000;
constexpr int32 kRate = 48000;
constexpr int32 kPeriod = 256;
// How long after the transport is on a pulse's frame the pulse leaves the program, in frames:
// its pulse lead (10 ms) and the mixer's latency (one buffer, as the device opened, and 2 ms).
constexpr int64 kLatencyUs = (int64)kPeriod * 1000000 / kRate + 2000;
constexpr int64 kFollowDelay = kRate / 100 + (kLatencyUs * kRate + 500000) / 1000000;

// MIDI starts the program sent to the capture.
size_t count_started(const JackCapture& capture)
{
	return realtime_after(capture.Midi(), kStart, 0).size();
}

// A server, the test's transport master, and the program started on them.
class JackTransportTest : public testing::Test {
protected:
	void SetUp() override
	{
		std::string why;
		if (!jacktest::jackd_available(&why))
			GTEST_SKIP() << why;
		setenv("KLAPO_AUDIO", "jack", 1);
		fServer = std::make_unique<JackServer>(kRate, kPeriod, fFolder.Path("jackd.log"));
		ASSERT_TRUE(fServer->Start()) << "jackd -d dummy did not come up";
		ASSERT_TRUE(fMaster.Open());
	}

	// Starts the program and waits for its first look at the transport, which finds it
	// stopped (or `line`); by then its client is active, and its ports can be connected.
	void StartKlapo(const std::vector<std::string>& args,
		const char* line = "jack transport: stopped\n")
	{
		fKlapo = std::make_unique<Program>(args, fFolder.Path(), fFolder.Path("stdout.txt"));
		ASSERT_TRUE(fKlapo->Running());
		ASSERT_TRUE(WaitFor([&] { return Said().find(line) != std::string::npos; }, kWaitLimit))
			<< Said();
	}

	std::string Said() const
	{
		std::ifstream in(fFolder.Path("stdout.txt"));
		return std::string((std::istreambuf_iterator<char>(in)),
			std::istreambuf_iterator<char>());
	}

	TempFolder fFolder;
	std::unique_ptr<JackServer> fServer;
	TransportMaster fMaster;
	std::unique_ptr<Program> fKlapo;
};

TEST_F(JackTransportTest, PlaysWhileTheTransportRollsAtTheMastersTempo)
{
	fMaster.SetTempo(140);
	JackCapture capture;
	ASSERT_TRUE(capture.Open());
	// Three pulses to the beat: the period is 60,000,000 / (BPM x 3) us.
	ASSERT_NO_FATAL_FAILURE(
		StartKlapo({"--jack-transport", "--no-connect", "--pulses-per-beat", "3"}));
	ASSERT_TRUE(capture.Connect("klapo:out_left", "klapo:midi_out"));

	// Rolling: MIDI start, then the clock at 140 BPM (24 to the beat).
	fMaster.Roll();
	ASSERT_TRUE(WaitFor([&] { return !realtime_after(capture.Midi(), kStart, 0).empty(); },
		kWaitLimit)) << Said();
	// On the frame the transport rolled on, a fixed delay later.
	const int64 started = realtime_after(capture.Midi(), kStart, 0)[0].frame;
	EXPECT_EQ(started - fMaster.RolledAt(), kFollowDelay);
	const double at140 = kRate * 60.0 / (140 * 24);
	ASSERT_TRUE(WaitFor([&] { return clock_spacing(capture.Midi(), started, 24) != 0; },
		kWaitLimit));
	EXPECT_NEAR(clock_spacing(capture.Midi(), started, 24), at140, 1.0);

	// A new tempo from the master: the clock follows.
	fMaster.SetTempo(90);
	const double at90 = kRate * 60.0 / (90 * 24);
	EXPECT_TRUE(WaitFor([&] {
		return std::abs(clock_spacing(capture.Midi(), started, 12) - at90) <= 1.0;
	}, kWaitLimit)) << clock_spacing(capture.Midi(), started, 12) << " frames, not " << at90;

	// Stopped: MIDI stop.
	fMaster.Halt();
	EXPECT_TRUE(WaitFor([&] { return !realtime_after(capture.Midi(), kStop, started).empty(); },
		kWaitLimit)) << Said();

	EXPECT_TRUE(fKlapo->Quit());
	capture.Stop();
	const std::string lines = Said();
	for (const char* line : {"jack transport: tempo 140.000 BPM\n", "jack transport: rolling\n",
			 "jack transport: tempo 90.000 BPM\n"})
		EXPECT_NE(lines.find(line), std::string::npos) << line << "in:\n" << lines;
	EXPECT_NE(lines.rfind("jack transport: stopped\n"), lines.find("jack transport: stopped\n"))
		<< lines;
}

// MIDI events from `from` on with the status `status` (the channel left out for notes).
std::vector<MidiEvent> events_after(const JackCapture& capture, uint8 status, int64 from)
{
	std::vector<MidiEvent> found;
	for (const MidiEvent& event : capture.Midi()) {
		const uint8 kind = event.bytes[0] < 0xf0 ? event.bytes[0] & 0xf0 : event.bytes[0];
		if (kind == status && event.frame >= from)
			found.push_back(event);
	}
	return found;
}

// A bar of 16 sixteenths at 120 BPM (96000 frames); track 0 loops over 16 steps and hits on
// step 0 only: a note on every bar's first sixteenth. The transport rolls from frame 0 and is
// moved, while rolling, a beat and a quarter into a bar: every playhead goes where that puts
// it (five steps on from its loop's left point), the MIDI out says so (Stop, a pointer to the
// fifth sixteenth, Continue on the first pulse there) and the next note is on the next bar.
// Every one of these on its frame, the program's fixed delay later.
TEST_F(JackTransportTest, ALocateMovesThePlayheadsWhereTheTransportsBarPutsThem)
{
	constexpr int64 kBar = 4 * kRate / 2;
	constexpr int64 kThere = kRate / 2 + kRate / 8;  // 1.25 beats at 120 BPM
	ASSERT_TRUE(write_sound(fFolder.Path("click.wav"), 200, 1, 44100,
		[](int64, int32) { return 0.5f; }));
	ASSERT_TRUE(write_session(fFolder.Path("bar.klapo"), fFolder.Path("click.wav"), {0}, 15, 16));
	JackCapture capture;
	ASSERT_TRUE(capture.Open());
	ASSERT_NO_FATAL_FAILURE(
		StartKlapo({"--jack-transport", "--no-connect", fFolder.Path("bar.klapo")}));
	ASSERT_TRUE(capture.Connect("klapo:out_left", "klapo:midi_out"));
	fMaster.Roll();
	ASSERT_TRUE(WaitFor([&] { return events_after(capture, 0x90, 0).size() >= 2; }, kWaitLimit))
		<< Said();
	const std::vector<MidiEvent> before = events_after(capture, 0x90, 0);
	for (size_t i = 0; i < before.size(); i++)
		EXPECT_EQ(before[i].frame, fMaster.RolledAt() + kFollowDelay + (int64)i * kBar) << i;

	const int64 rolled = fMaster.RollOffset();
	fMaster.Locate((uint32)kThere);
	ASSERT_TRUE(WaitFor([&] { return fMaster.RollOffset() != rolled; }, kWaitLimit));
	const int64 offset = fMaster.RollOffset();
	const int64 continued = offset + kThere + kFollowDelay;
	ASSERT_TRUE(WaitFor([&] { return !events_after(capture, 0x90, continued).empty(); },
		kWaitLimit)) << Said();
	EXPECT_EQ(events_after(capture, 0x90, continued)[0].frame, offset + kBar + kFollowDelay);
	const std::vector<MidiEvent> pointers = events_after(capture, 0xf2, 0);
	ASSERT_EQ(pointers.size(), 1u);
	EXPECT_EQ(pointers[0].frame, continued);
	EXPECT_EQ(pointers[0].bytes[1], 5);
	ASSERT_EQ(realtime_after(capture.Midi(), 0xfb, 0).size(), 1u);
	EXPECT_EQ(realtime_after(capture.Midi(), 0xfb, 0)[0].frame, continued);
	EXPECT_EQ(realtime_after(capture.Midi(), kStop, 0).size(), 1u);
	EXPECT_EQ(realtime_after(capture.Midi(), kClock, continued)[0].frame, continued);
	fMaster.Halt();
	EXPECT_TRUE(fKlapo->Quit());
	capture.Stop();
}

// Started while the transport rolls, the program comes in where it is, not on the next bar:
// track 0 hits on every step of a 16-step loop, step k at the gain (k + 1) / 16, so each
// note's velocity says its step. The program starts a tenth of a second into a bar; every note
// is on a pulse's frame and is the step the transport's place in the bar puts it on, and the
// first pulse (its pointer, mid-bar), when the capture was connected in time to hear it, came
// before the next bar.
TEST_F(JackTransportTest, ARollInProgressIsJoinedWhereItIs)
{
	constexpr int64 kBar = 4 * kRate / 2;
	constexpr int64 kPulse = kRate / 8;
	ASSERT_TRUE(write_sound(fFolder.Path("click.wav"), 200, 1, 44100,
		[](int64, int32) { return 0.5f; }));
	const std::string path = fFolder.Path("steps.klapo");
	ASSERT_TRUE(write_session(path, fFolder.Path("click.wav"), {0}, 15, 1));
	std::string session;
	{
		std::ifstream in(path);
		session.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
	}
	std::string gains = "\"gain\": [";
	for (int32 step = 0; step < 650; step++)
		gains += (step > 0 ? ", " : "") + std::to_string((step % 16 + 1) / 16.0);
	const size_t at = session.find("\"gain\": [");
	ASSERT_NE(at, std::string::npos);
	session.replace(at, session.find(']', at) - at, gains);
	std::ofstream(path) << session;

	fMaster.Roll();
	jack_position_t position;
	ASSERT_TRUE(WaitFor([&] {
		return fMaster.Query(&position) == JackTransportRolling
			&& position.frame % kBar >= (uint32)kRate / 10 && position.frame % kBar < (uint32)kRate / 5;
	}, kWaitLimit));
	const int64 nextBar = (position.frame / kBar + 1) * kBar;
	JackCapture capture;
	ASSERT_TRUE(capture.Open());
	ASSERT_NO_FATAL_FAILURE(StartKlapo({"--jack-transport", "--no-connect", path},
		"jack transport: rolling\n"));
	ASSERT_TRUE(capture.Connect("klapo:out_left", "klapo:midi_out"));
	ASSERT_TRUE(WaitFor([&] { return events_after(capture, 0x90, 0).size() >= 20; }, kWaitLimit))
		<< Said();
	fMaster.Halt();
	EXPECT_TRUE(fKlapo->Quit());
	capture.Stop();
	const int64 offset = fMaster.RollOffset();
	const std::vector<MidiEvent> notes = events_after(capture, 0x90, 0);
	const std::vector<MidiEvent> pointers = events_after(capture, 0xf2, 0);
	if (!pointers.empty()) {
		EXPECT_LT(pointers[0].frame, offset + nextBar + kFollowDelay) << "came in a bar late";
	}
	for (const MidiEvent& note : notes) {
		const int64 frame = note.frame - kFollowDelay - offset;
		ASSERT_EQ(frame % kPulse, 0) << "note at transport frame " << frame;
		EXPECT_EQ(std::lround(note.bytes[2] * 16 / 127.0) - 1, frame % kBar / kPulse)
			<< "velocity " << (int)note.bytes[2] << " at transport frame " << frame;
	}
}

// Debian's jack_transport, its commands written to its standard input as a user types them.
class JackTransportProgram {
public:
	JackTransportProgram()
	{
		int in[2];
		if (pipe(in) != 0)
			return;
		const int null = open("/dev/null", O_WRONLY);
		char name[] = "jack_transport";
		char* argv[] = {name, nullptr};
		posix_spawn_file_actions_t actions;
		posix_spawn_file_actions_init(&actions);
		posix_spawn_file_actions_adddup2(&actions, in[0], 0);
		posix_spawn_file_actions_adddup2(&actions, null, 1);
		posix_spawn_file_actions_adddup2(&actions, null, 2);
		posix_spawn_file_actions_addclose(&actions, in[1]);
		if (posix_spawnp(&fPid, "jack_transport", &actions, nullptr, argv, environ) != 0)
			fPid = -1;
		posix_spawn_file_actions_destroy(&actions);
		close(null);
		close(in[0]);
		fIn = in[1];
	}
	~JackTransportProgram()
	{
		Type("quit");
		if (fIn >= 0)
			close(fIn);
		if (fPid > 0)
			waitpid(fPid, nullptr, 0);
	}
	bool Running() const { return fPid > 0 && fIn >= 0; }
	bool Type(const std::string& command)
	{
		const std::string line = command + "\n";
		return fIn >= 0 && write(fIn, line.data(), line.size()) == (ssize_t)line.size();
	}

private:
	pid_t fPid = -1;
	int fIn = -1;
};

// With a client nobody here wrote as the master (jack_transport: "master", "tempo 90",
// "play", "stop", "locate", "play", "stop"), the program takes its tempo, comes in on the
// frame it rolled on, stops, and plays on from where the transport was moved to (a pointer and
// Continue, on the frame it rolled on again). (jack_transport's bars and beats add whole ticks
// every cycle and run behind its frames, so where in the bar that is is its own reckoning;
// moved while rolling, it held the transport in "starting" for some ten seconds here, with or
// without the program.)
TEST_F(JackTransportTest, DebiansJackTransportLeadsTheProgram)
{
	if (system("command -v jack_transport >/dev/null") != 0)
		GTEST_SKIP() << "no jack_transport";
	fMaster.ReleaseTimebase();
	JackCapture capture;
	ASSERT_TRUE(capture.Open());
	ASSERT_NO_FATAL_FAILURE(StartKlapo({"--jack-transport", "--no-connect"}));
	ASSERT_TRUE(capture.Connect("klapo:out_left", "klapo:midi_out"));
	JackTransportProgram user;
	ASSERT_TRUE(user.Running());
	ASSERT_TRUE(user.Type("master") && user.Type("tempo 90"));
	ASSERT_TRUE(WaitFor([&] {
		return Said().find("jack transport: tempo 90.000 BPM\n") != std::string::npos;
	}, kWaitLimit)) << Said();
	ASSERT_TRUE(user.Type("play"));
	ASSERT_TRUE(WaitFor([&] { return realtime_after(capture.Midi(), kClock, 0).size() >= 24; },
		kWaitLimit)) << Said();
	ASSERT_EQ(realtime_after(capture.Midi(), kStart, 0).size(), 1u);
	const int64 rolled = fMaster.RollOffset();
	EXPECT_EQ(realtime_after(capture.Midi(), kStart, 0)[0].frame, rolled + kFollowDelay);
	EXPECT_NEAR(clock_spacing(capture.Midi(), 0, 12), kRate * 60.0 / (90 * 24), 1.0);

	ASSERT_TRUE(user.Type("stop"));
	ASSERT_TRUE(WaitFor([&] { return realtime_after(capture.Midi(), kStop, 0).size() == 1; },
		kWaitLimit)) << Said();
	ASSERT_TRUE(user.Type("locate " + std::to_string(kRate)) && user.Type("play"));
	ASSERT_TRUE(WaitFor([&] { return !realtime_after(capture.Midi(), 0xfb, 0).empty(); },
		kWaitLimit)) << Said();
	const int64 continued = realtime_after(capture.Midi(), 0xfb, 0)[0].frame;
	EXPECT_EQ(fMaster.RollOffset() + kRate + kFollowDelay, continued);
	EXPECT_EQ(events_after(capture, 0xf2, 0).size(), 1u);
	EXPECT_EQ(realtime_after(capture.Midi(), kClock, continued)[0].frame, continued);
	ASSERT_TRUE(user.Type("stop"));
	EXPECT_TRUE(WaitFor([&] { return realtime_after(capture.Midi(), kStop, 0).size() == 2; },
		kWaitLimit)) << Said();
	EXPECT_TRUE(fKlapo->Quit());
	capture.Stop();
}

// The program's play command (here a MIDI Start into midi_in, which takes the play button's
// way) rolls the transport from frame 0, and its stop stops it. The program follows its own
// start once: one MIDI Start, on the frame the transport rolled on, and one line.
TEST_F(JackTransportTest, ThePlayCommandRollsAndStopsTheTransport)
{
	JackCapture capture;
	JackMidiSender sender;
	ASSERT_TRUE(capture.Open());
	ASSERT_TRUE(sender.Open());
	ASSERT_NO_FATAL_FAILURE(StartKlapo({"--jack-transport", "--no-connect"}));
	ASSERT_TRUE(capture.Connect("klapo:out_left", "klapo:midi_out"));
	ASSERT_TRUE(sender.Connect("klapo:midi_in"));
	auto send = [&](uint8 status) {
		sender.Set(0, sender.SampleNow(), &status, 1);
		sender.Arm(1);
		return WaitFor([&] { return sender.Sent() == 1; }, kWaitLimit);
	};
	auto state = [&] {
		jack_position_t position;
		return fMaster.Query(&position);
	};
	fMaster.Locate(3 * kRate);
	ASSERT_TRUE(send(kStart));
	ASSERT_TRUE(WaitFor([&] { return state() == JackTransportRolling; }, kWaitLimit)) << Said();
	ASSERT_TRUE(WaitFor([&] { return realtime_after(capture.Midi(), kClock, 0).size() >= 48; },
		kWaitLimit)) << Said();
	EXPECT_EQ(fMaster.RollOffset(), fMaster.RolledAt()) << "rolled from frame 0";
	ASSERT_EQ(realtime_after(capture.Midi(), kStart, 0).size(), 1u);
	EXPECT_EQ(realtime_after(capture.Midi(), kStart, 0)[0].frame,
		fMaster.RolledAt() + kFollowDelay);
	ASSERT_TRUE(send(kStop));
	EXPECT_TRUE(WaitFor([&] { return state() == JackTransportStopped; }, kWaitLimit)) << Said();
	EXPECT_TRUE(WaitFor([&] { return realtime_after(capture.Midi(), kStop, 0).size() == 1; },
		kWaitLimit)) << Said();
	EXPECT_TRUE(fKlapo->Quit());
	capture.Stop();
	const std::string lines = Said();
	EXPECT_EQ(lines.find("jack transport: rolling\n"), lines.rfind("jack transport: rolling\n"))
		<< lines;
	EXPECT_EQ(realtime_after(capture.Midi(), kStart, 0).size(), 1u);
}

// With --jack-timebase (and no other master) the program gives the transport's bars and beats:
// its tempo (the default period at three pulses to the beat: 160 BPM), bars of the quantum
// (--link-quantum 3), 1920 ticks to the beat, and at every frame the bar, beat and tick that
// frame falls on. Once it has quit, another client can be the master.
TEST_F(JackTransportTest, AsTimebaseMasterTheProgramGivesBarsAndBeatsAtItsTempo)
{
	fMaster.ReleaseTimebase();
	ASSERT_NO_FATAL_FAILURE(StartKlapo({"--jack-timebase", "--no-connect", "--link-quantum", "3",
		"--pulses-per-beat", "3"}));
	EXPECT_FALSE(fMaster.TakeTimebase()) << "the program is the master";
	fMaster.Roll();
	jack_position_t position;
	ASSERT_TRUE(WaitFor([&] {
		return fMaster.Query(&position) == JackTransportRolling && position.frame > 2 * kRate;
	}, kWaitLimit)) << Said();
	ASSERT_NE(position.valid & JackPositionBBT, 0);
	EXPECT_EQ(position.beats_per_minute, 160);
	EXPECT_EQ(position.beats_per_bar, 3);
	EXPECT_EQ(position.beat_type, 4);
	EXPECT_EQ(position.ticks_per_beat, 1920);
	const double beats = position.frame * 160.0 / (60.0 * kRate);
	const int64 ticks = (int64)std::floor(beats * 1920);
	EXPECT_EQ(position.bar, ticks / (3 * 1920) + 1) << position.frame;
	EXPECT_EQ(position.beat, ticks / 1920 % 3 + 1) << position.frame;
	EXPECT_NEAR(position.tick, ticks % 1920, 1) << position.frame;
	EXPECT_EQ(position.bar_start_tick, (position.bar - 1) * 3 * 1920.0);
	fMaster.Halt();
	EXPECT_TRUE(fKlapo->Quit());
	EXPECT_TRUE(fMaster.TakeTimebase()) << "the program let go of the timebase";
}

// A session whose tracks 0 and 5 hit on alternate steps, played by rolling the transport: each
// track's left output carries only its own track's clicks, the other tracks' stay silent, and
// the eight add up to the main output.
// Start plays from the top of the bar, Stop stops, Continue plays on from where the playheads
// stand, each heard as the program's own MIDI Start (every playhead on its loop's left point),
// Continue and Stop on midi_out. A second Start while playing changes nothing.
TEST_F(JackTransportTest, MidiStartContinueAndStopFromTheInputPlayAndStop)
{
	JackCapture capture;
	JackMidiSender sender;
	ASSERT_TRUE(capture.Open());
	ASSERT_TRUE(sender.Open());
	ASSERT_NO_FATAL_FAILURE(StartKlapo({"--jack-transport", "--no-connect"}));
	ASSERT_TRUE(capture.Connect("klapo:out_left", "klapo:midi_out"));
	ASSERT_TRUE(sender.Connect("klapo:midi_in"));
	auto send = [&](uint8 status) {
		sender.Set(0, sender.SampleNow(), &status, 1);
		sender.Arm(1);
		return WaitFor([&] { return sender.Sent() == 1; }, kWaitLimit);
	};
	auto count = [&](uint8 status) { return realtime_after(capture.Midi(), status, 0).size(); };
	auto starts = [&] { return count(kStart) + count(0xfb); };
	ASSERT_TRUE(send(0xfa));
	ASSERT_TRUE(WaitFor([&] { return starts() == 1 && count(kClock) >= 24; }, kWaitLimit))
		<< Said();
	ASSERT_TRUE(send(0xfa));
	ASSERT_TRUE(send(0xfc));
	ASSERT_TRUE(WaitFor([&] { return count(kStop) == 1; }, kWaitLimit)) << Said();
	// The program stopped the transport; moved a beat and a quarter into a bar, Continue plays
	// on from there (the playheads following the transport).
	fMaster.Locate(kRate + kRate / 4);
	ASSERT_TRUE(WaitFor([&] {
		jack_position_t position;
		return fMaster.Query(&position) == JackTransportStopped
			&& position.frame == (uint32)(kRate + kRate / 4);
	}, kWaitLimit));
	ASSERT_TRUE(send(0xfb));
	ASSERT_TRUE(WaitFor([&] { return starts() == 2; }, kWaitLimit)) << Said();
	EXPECT_EQ(count(0xfb), 1u) << "Continue plays on from where the playheads stand";
	ASSERT_TRUE(send(0xfc));
	ASSERT_TRUE(WaitFor([&] { return count(kStop) == 2; }, kWaitLimit)) << Said();
	ASSERT_TRUE(send(0xfa));
	ASSERT_TRUE(WaitFor([&] { return starts() == 3; }, kWaitLimit)) << Said();
	EXPECT_EQ(count(kStart), 2u) << "Start plays from the top";
	ASSERT_TRUE(send(0xfc));
	ASSERT_TRUE(WaitFor([&] { return count(kStop) == 3; }, kWaitLimit)) << Said();
	EXPECT_TRUE(fKlapo->Quit());
	capture.Stop();
	EXPECT_EQ(starts(), 3u);
	EXPECT_EQ(count(kStop), 3u);
}

// With --midi-mute-notes, track 0's note mutes it (its clicks stop while the clock goes on)
// and unmutes it again.
TEST_F(JackTransportTest, WithMuteNotesATracksNoteTogglesItsMute)
{
	ASSERT_TRUE(write_sound(fFolder.Path("click.wav"), 200, 1, 44100,
		[](int64, int32) { return 0.5f; }));
	ASSERT_TRUE(write_session(fFolder.Path("one.klapo"), fFolder.Path("click.wav"), {0}));
	JackCapture capture;
	JackMidiSender sender;
	ASSERT_TRUE(capture.Open());
	ASSERT_TRUE(sender.Open());
	ASSERT_NO_FATAL_FAILURE(StartKlapo({"--jack-transport", "--no-connect", "--midi-mute-notes",
		fFolder.Path("one.klapo")}));
	ASSERT_TRUE(capture.Connect("klapo:out_left", "klapo:midi_out"));
	ASSERT_TRUE(sender.Connect("klapo:midi_in"));
	auto send = [&](const std::vector<uint8>& bytes) {
		sender.Set(0, sender.SampleNow(), bytes.data(), (int32)bytes.size());
		sender.Arm(1);
		return WaitFor([&] { return sender.Sent() == 1; }, kWaitLimit);
	};
	auto clicks = [&] { return jacktest::onsets(capture.Audio(), 0.1f, 1000); };
	// Clocks since the last click: two beats of them and none is a track that is silent.
	auto silent = [&] {
		const std::vector<int64> heard = clicks();
		const int64 last = heard.empty() ? 0 : heard.back() + capture.FirstFrame();
		return realtime_after(capture.Midi(), kClock, last).size() >= 48;
	};
	ASSERT_TRUE(send({0xfa}));
	ASSERT_TRUE(WaitFor([&] { return clicks().size() >= 3; }, kWaitLimit)) << Said();
	ASSERT_TRUE(send({0x90, 36, 100}));
	EXPECT_TRUE(WaitFor(silent, kWaitLimit)) << "the note did not mute track 0";
	const int64 unmuted = sender.SampleNow() - capture.FirstFrame();
	ASSERT_TRUE(send({0x90, 36, 100}));
	EXPECT_TRUE(WaitFor([&] { return clicks().back() > unmuted; }, kWaitLimit))
		<< "the second note did not unmute track 0";
	// Other notes and a note-off change nothing.
	ASSERT_TRUE(send({0x90, 60, 100}));
	ASSERT_TRUE(send({0x80, 36, 0}));
	const int64 later = sender.SampleNow() - capture.FirstFrame();
	EXPECT_TRUE(WaitFor([&] { return clicks().back() > later; }, kWaitLimit));
	ASSERT_TRUE(send({0xfc}));
	EXPECT_TRUE(fKlapo->Quit());
	capture.Stop();
}

// With --midi-clock-in, a clock into midi_in at 140 BPM, then 90, sets the tempo: the program's
// own clock on midi_out follows it, within a frame of its spacing.
TEST_F(JackTransportTest, WithClockInTheTempoFollowsTheIncomingClock)
{
	JackCapture capture;
	JackMidiSender sender;
	ASSERT_TRUE(capture.Open());
	ASSERT_TRUE(sender.Open());
	// A transport without bars and beats: the tempo is the program's own.
	fMaster.ReleaseTimebase();
	ASSERT_NO_FATAL_FAILURE(StartKlapo({"--jack-transport", "--no-connect", "--midi-clock-in",
		"--pulses-per-beat", "3"}));
	ASSERT_TRUE(capture.Connect("klapo:out_left", "klapo:midi_out"));
	ASSERT_TRUE(sender.Connect("klapo:midi_in"));
	const uint8 start = 0xfa;
	sender.Set(0, sender.SampleNow(), &start, 1);
	sender.Arm(1);
	ASSERT_TRUE(WaitFor([&] { return count_started(capture) > 0; }, kWaitLimit)) << Said();
	for (double bpm : {140.0, 90.0}) {
		const double spacing = kRate * 60.0 / (bpm * 24);
		sender.ClockEvery(spacing);
		char line[64];
		snprintf(line, sizeof(line), "midi clock: tempo %.0f", bpm);
		ASSERT_TRUE(WaitFor([&] { return Said().find(line) != std::string::npos; }, kWaitLimit))
			<< Said();
		const int64 from = capture.SampleNow();
		EXPECT_TRUE(WaitFor([&] {
			return std::abs(clock_spacing(capture.Midi(), from, 24) - spacing) <= 1.0;
		}, kWaitLimit)) << clock_spacing(capture.Midi(), from, 24) << " frames, not " << spacing;
	}
	sender.ClockEvery(0);
	EXPECT_TRUE(fKlapo->Quit());
	capture.Stop();
}

TEST_F(JackTransportTest, EachTrackOfTheSessionLeavesOnItsOwnPair)
{
	constexpr int32 kTracks = 8;
	ASSERT_TRUE(write_sound(fFolder.Path("click.wav"), 200, 1, 44100,
		[](int64, int32) { return 0.5f; }));
	ASSERT_TRUE(write_session(fFolder.Path("two.klapo"), fFolder.Path("click.wav"), {0, 5}));
	JackCapture capture(1 + kTracks, 6);
	ASSERT_TRUE(capture.Open());
	ASSERT_NO_FATAL_FAILURE(StartKlapo({"--jack-tracks", "--jack-transport", "--no-connect",
		fFolder.Path("two.klapo")}));
	ASSERT_TRUE(capture.Connect("klapo:out_left", nullptr));
	for (int32 t = 0; t < kTracks; t++) {
		ASSERT_TRUE(capture.ConnectChannel(1 + t,
			("klapo:track" + std::to_string(t) + "_left").c_str()));
	}
	fMaster.Roll();
	// Three clicks of each track.
	auto clicks = [&](int32 track) {
		return jacktest::onsets(capture.Audio(1 + track), 0.1f, 1000).size();
	};
	EXPECT_TRUE(WaitFor([&] { return clicks(0) >= 3 && clicks(5) >= 3; }, kWaitLimit))
		<< clicks(0) << " and " << clicks(5) << " clicks\n" << Said();
	fMaster.Halt();
	capture.Stop();
	EXPECT_TRUE(fKlapo->Quit());

	std::vector<std::vector<float>> channels;
	for (int32 c = 0; c < 1 + kTracks; c++)
		channels.push_back(capture.Audio(c));
	for (size_t f = 0; f < channels[0].size(); f++) {
		if (std::isnan(channels[0][f]))
			continue;
		double sum = 0;
		int32 sounding = 0;
		for (int32 t = 0; t < kTracks; t++) {
			const float value = channels[1 + t][f];
			ASSERT_TRUE(value == 0 || t == 0 || t == 5) << "track " << t << " frame " << f;
			sum += value;
			sounding += value != 0 ? 1 : 0;
		}
		ASSERT_LE(sounding, 1) << "tracks 0 and 5 never hit together; frame " << f;
		ASSERT_NEAR(sum, channels[0][f], 1e-6) << "frame " << f;
	}
}

// The notes of a render's MIDI file (--midi, read by an independent reader, mido) are those
// the program sends live on midi_out: the same tracks, notes and velocities, on the same pulses
// counted from the first note, each note-off half a pulse after its note-on.
TEST_F(JackTransportTest, TheMidiFileOfARenderHoldsTheNotesPlayedLive)
{
	ASSERT_TRUE(
		write_sound(fFolder.Path("click.wav"), 200, 1, 44100, [](int64, int32) { return 0.5f; }));
	ASSERT_TRUE(write_session(fFolder.Path("two.klapo"), fFolder.Path("click.wav"), {0, 5}));
	const std::string midi = fFolder.Path("notes.mid");
	const testsupport::CommandResult render = testsupport::run_command(std::string(KLAPO_BINARY)
		+ " --render " + fFolder.Path("mix.wav") + " --pulses 40 --midi " + midi + " "
		+ fFolder.Path("two.klapo") + " 2>&1");
	ASSERT_EQ(render.status, 0) << render.out;
	const testsupport::CommandResult read = testsupport::run_command(
		"/usr/bin/python3 " KLAPO_READ_MIDI " " + midi + " 2>&1");
	ASSERT_EQ(read.status, 0) << read.out;
	// "note TRACK TICK STATUS NOTE VELOCITY", ticks 48 to a pulse.
	struct Note {
		int64 tick;
		int status;
		int note;
		int velocity;
		bool operator<(const Note& o) const
		{
			return tick != o.tick ? tick < o.tick
				: note != o.note  ? note < o.note
								  : status < o.status;
		}
		bool operator==(const Note& o) const
		{
			return tick == o.tick && status == o.status && note == o.note && velocity == o.velocity;
		}
	};
	std::vector<Note> file;
	std::istringstream lines(read.out);
	std::string word;
	while (lines >> word) {
		if (word != "note") {
			std::getline(lines, word);
			continue;
		}
		int track;
		Note note;
		lines >> track >> note.tick >> note.status >> note.note >> note.velocity;
		file.push_back(note);
	}
	std::sort(file.begin(), file.end());

	// Live: the transport's master gives 120 BPM, four pulses to the beat: 125 ms a pulse, as
	// the session's own period.
	JackCapture capture;
	ASSERT_TRUE(capture.Open());
	ASSERT_NO_FATAL_FAILURE(
		StartKlapo({"--jack-transport", "--no-connect", fFolder.Path("two.klapo")}));
	ASSERT_TRUE(capture.Connect("klapo:out_left", "klapo:midi_out"));
	auto notes = [&] {
		std::vector<MidiEvent> found;
		for (const MidiEvent& event : capture.Midi()) {
			if (event.size == 3
				&& ((event.bytes[0] & 0xf0) == 0x90 || (event.bytes[0] & 0xf0) == 0x80))
				found.push_back(event);
		}
		return found;
	};
	constexpr size_t kOns = 10;
	fMaster.Roll();
	EXPECT_TRUE(WaitFor([&] { return notes().size() >= 2 * kOns + 1; }, kWaitLimit)) << Said();
	fMaster.Halt();
	capture.Stop();
	EXPECT_TRUE(fKlapo->Quit());

	const std::vector<MidiEvent> heard = notes();
	ASSERT_GE(heard.size(), 2 * kOns);
	ASSERT_FALSE(file.empty());
	const double halfPulse = kRate * 0.125 / 2;
	std::vector<Note> live;
	for (const MidiEvent& event : heard) {
		const int64 halves = llround((double)(event.frame - heard[0].frame) / halfPulse);
		live.push_back({halves * 24, event.bytes[0], event.bytes[1], event.bytes[2]});
	}
	std::sort(live.begin(), live.end());
	// The first kOns note-ons and what falls before the last of them, on both sides.
	int64 last = 0;
	size_t ons = 0;
	for (const Note& note : live) {
		if (note.status == 0x90 && ++ons == kOns) {
			last = note.tick;
			break;
		}
	}
	const int64 first = file[0].tick;
	std::vector<Note> expected;
	for (Note note : file) {
		note.tick -= first;
		if (note.tick <= last)
			expected.push_back(note);
	}
	live.erase(std::remove_if(live.begin(), live.end(),
				   [&](const Note& note) { return note.tick > last; }),
		live.end());
	ASSERT_EQ(live.size(), expected.size());
	for (size_t i = 0; i < live.size(); i++) {
		EXPECT_TRUE(live[i] == expected[i])
			<< i << ": live " << live[i].tick << " " << live[i].status << " " << live[i].note << " "
			<< live[i].velocity << ", file " << expected[i].tick << " " << expected[i].status << " "
			<< expected[i].note << " " << expected[i].velocity;
	}
}

}  // namespace

namespace {

// Onsets of a recording on the capture's timeline, leaving out those where the capture missed
// a cycle just before (NaN there), which cannot be judged.
std::vector<int64> judged_onsets(const JackCapture& capture)
{
	const std::vector<float> audio = capture.Audio(0);
	std::vector<int64> found;
	for (int64 at : jacktest::onsets(audio, 0.1f, 1000)) {
		bool missed = false;
		for (int64 f = std::max<int64>(0, at - 1100); f < at; f++)
			missed = missed || std::isnan(audio[f]);
		if (!missed)
			found.push_back(capture.FirstFrame() + at);
	}
	return found;
}

}  // namespace

// A session that hits on every pulse, played free-running at 120 BPM, four pulses to the beat:
// a click every 6000 frames and a MIDI clock every 1000. The server's buffer grows, a port is
// connected (the output's latency goes from 0 to the server's), and the buffer shrinks, all
// while playing: every click stays on the grid of the first to the frame, and no clock comes
// at another spacing. (A pulse due within a period after the buffer grew may come late, at the
// start of a cycle: what was sent ahead, and the micro-pulse thread's sleep, were reckoned
// with the smaller buffer. Late is not moved: the ones after it are on the grid.)
TEST_F(JackTransportTest, FreeRunningTimeKeepsItsFramesThroughBufferSizesAndConnections)
{
	constexpr int64 kPulseFrames = 6000;
	constexpr int64 kClockFrames = 1000;
	ASSERT_TRUE(write_sound(fFolder.Path("click.wav"), 200, 1, 44100,
		[](int64, int32) { return 0.5f; }));
	ASSERT_TRUE(write_session(fFolder.Path("every.klapo"), fFolder.Path("click.wav"), {0}));
	JackCapture capture(1, 30);
	ASSERT_TRUE(capture.Open());
	ASSERT_NO_FATAL_FAILURE(StartKlapo({"--jack-transport", "--no-connect",
		fFolder.Path("every.klapo")}));
	ASSERT_TRUE(capture.Connect("klapo:out_left", "klapo:midi_out"));
	fMaster.Roll();
	auto clicksAfter = [&](int64 from) {
		size_t count = 0;
		for (int64 at : judged_onsets(capture))
			count += at > from ? 1 : 0;
		return count;
	};
	ASSERT_TRUE(WaitFor([&] { return clicksAfter(0) >= 6; }, kWaitLimit)) << Said();

	// Where each change was made, on the capture's timeline: [from, to).
	struct Change {
		int64 from, to;
		bool grew;
	};
	std::vector<Change> changes;
	auto change = [&](auto&& make, bool grew) {
		const int64 from = capture.SampleNow();
		ASSERT_TRUE(make());
		// Within a period after a grow a pulse may come late (see above).
		changes.push_back({from, capture.SampleNow() + 4096 + kPulseFrames, grew});
		ASSERT_TRUE(WaitFor([&] { return clicksAfter(changes.back().to) >= 6; }, kWaitLimit))
			<< Said();
	};
	jack_client_t* client = capture.Client();
	ASSERT_NO_FATAL_FAILURE(change([&] {
		return jack_set_buffer_size(client, 1024) == 0;
	}, true));
	ASSERT_NO_FATAL_FAILURE(change([&] {
		return jack_connect(client, "klapo:out_left", "system:playback_1") == 0;
	}, false));
	ASSERT_NO_FATAL_FAILURE(change([&] {
		return jack_set_buffer_size(client, 128) == 0;
	}, false));
	fMaster.Halt();
	capture.Stop();
	EXPECT_TRUE(fKlapo->Quit());

	for (const Change& c : changes)
		printf("change from %lld to %lld\n", (long long)c.from, (long long)c.to);
	const std::vector<int64> clicks = judged_onsets(capture);
	ASSERT_GE(clicks.size(), 24u);
	int32 judged = 0;
	for (int64 at : clicks) {
		bool settling = false;
		for (const Change& c : changes)
			settling = settling || (c.grew && at >= c.from && at < c.to);
		if (settling)
			continue;
		judged++;
		EXPECT_EQ((at - clicks[0]) % kPulseFrames, 0)
			<< "click at " << at << " is " << (at - clicks[0]) % kPulseFrames
			<< " frames off the grid";
	}
	EXPECT_GE(judged, 20);

	const std::vector<MidiEvent> clocks = realtime_after(capture.Midi(), kClock, 0);
	ASSERT_GE(clocks.size(), 100u);
	// Every clock on the grid of the first (a cycle the capture missed only takes some away).
	for (size_t i = 1; i < clocks.size(); i++) {
		bool settling = false;
		for (const Change& c : changes)
			settling = settling || (c.grew && clocks[i].frame >= c.from && clocks[i].frame < c.to);
		if (settling)
			continue;
		EXPECT_EQ((clocks[i].frame - clocks[0].frame) % kClockFrames, 0)
			<< "clock " << i << " at " << clocks[i].frame << ", "
			<< clocks[i].frame - clocks[i - 1].frame << " frames after the one before";
	}
}
