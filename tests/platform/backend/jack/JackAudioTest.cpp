// The JACK back end against a dummy server of the test's own, heard through a capture client:
// clicks land as far apart as they were started at the server's rate, through buffer size
// changes, each track's pair carries that track's sound alone, and playback goes on silently
// once the server is killed, which the program is told of. Each case runs its device
// and the capture client in a forked child (the device is chosen once per process); the test
// process itself starts no JACK client, so it has no threads to lose in the fork.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <vector>

#include <jack/jack.h>

#include <AudioOutput.h>
#include <EntryRef.h>
#include <OfflineOutput.h>
#include <OS.h>
#include <SimpleGameSound.h>

#include "GameMixer.h"
#include "MidiOut.h"
#include "PulseMidi.h"
#include "JackTestServer.h"
#include "SoundFixtures.h"
#include "audio/jack/JackAudio.h"

namespace {

using jacktest::JackCapture;
using jacktest::JackServer;

constexpr int32 kClickFrames = 200;

// When a click was started, on the capture's timeline (the server's frame count is the
// clock), and the mixer's latency then, in frames: a start sounds that far behind its stamp.
// Then how many cycles the program's own client missed from just before the start until the
// click had ended, and how many starts the mixer had found late by then.
struct Stamp {
	int64 before;
	int64 after;
	double latency;
	int32 missedCycles;
	int64 lateStarts;
};

// Polls until `condition` holds; false after 20 s, so a hang fails instead of blocking.
template <typename Condition>
bool wait_for(Condition condition)
{
	const bigtime_t limit = system_time() + 20000000;
	while (!condition()) {
		if (system_time() > limit)
			return false;
		snooze(1000);
	}
	return true;
}

class JackAudioTest : public testing::Test {
protected:
	void SetUp() override
	{
		std::string why;
		if (!jacktest::jackd_available(&why))
			GTEST_SKIP() << why;
		write_sound(fFolder.Path("click.wav"), kClickFrames, 1, 44100,
			[](int64, int32) { return 0.8f; });
	}

	void StartServer(int32 rate, int32 period)
	{
		fServer = std::make_unique<JackServer>(rate, period, Path("jackd.log"));
		if (!fServer->Start()) {
			std::ifstream in(Path("jackd.log"));
			std::string log((std::istreambuf_iterator<char>(in)),
				std::istreambuf_iterator<char>());
			FAIL() << "jackd -d dummy did not come up:\n" << log;
		}
	}

	std::string Path(const char* name) const { return fFolder.Path(name); }

	std::vector<Stamp> ReadStamps() const
	{
		std::vector<Stamp> stamps;
		std::ifstream in(Path("stamps.txt"));
		Stamp stamp;
		while (in >> stamp.before >> stamp.after >> stamp.latency >> stamp.missedCycles
			>> stamp.lateStarts)
			stamps.push_back(stamp);
		return stamps;
	}

	std::vector<float> ReadAudio(const char* name = "audio.raw") const
	{
		std::vector<float> audio;
		FILE* file = fopen(Path(name).c_str(), "rb");
		if (file == nullptr)
			return audio;
		float sample;
		while (fread(&sample, sizeof sample, 1, file) == 1)
			audio.push_back(sample);
		fclose(file);
		return audio;
	}

	// Every click was heard, whole, where it was started on the server's clock plus the
	// mixer's latency then, within how long starting it took and a frame. A click in a
	// cycle the capture missed (an xrun on a loaded machine) cannot be judged, nor one while
	// the program's client missed a cycle: the mixer renders such a cycle into the void, so
	// that later sounds keep their frames, and a click begun in it is heard cut and late.
	void ExpectClicksAtTheirStamps(int32 rate)
	{
		std::vector<Stamp> stamps = ReadStamps();
		std::vector<float> audio = ReadAudio();
		int64 first = 0;
		std::ifstream(Path("audio.raw.first")) >> first;
		const int64 clickFrames = (int64)(kClickFrames * rate / 44100.0 + 0.5);
		int32 judged = 0;
		for (size_t i = 0; i < stamps.size(); i++) {
			const double slack = 1;
			const double start = (stamps[i].before + stamps[i].after) / 2.0 - first;
			const double spread = (stamps[i].after - stamps[i].before) / 2.0 + 1;
			const int64 from = (int64)(start + stamps[i].latency - spread) - 2;
			const int64 to = (int64)(start + stamps[i].latency + spread + slack) + clickFrames + 8;
			ASSERT_GE(from, 0);
			ASSERT_LE(to, (int64)audio.size());
			bool missed = false;
			for (int64 f = from - 500; f < to; f++)
				missed = missed || (f >= 0 && std::isnan(audio[f]));
			if (missed) {
				printf("click %d fell into a cycle the capture missed\n", (int)i);
				continue;
			}
			if (stamps[i].missedCycles > 0) {
				printf("click %d: the program missed %d cycles meanwhile\n", (int)i,
					(int)stamps[i].missedCycles);
				continue;
			}
			judged++;
			for (int64 f = std::max<int64>(0, from - 500); f < from; f++)
				ASSERT_LT(std::abs(audio[f]), 0.4f) << "click " << i << " early at " << f;
			int64 onset = first_above(audio, 0.4f, from);
			ASSERT_GE(onset, 0) << "click " << i;
			double offset = onset - (start + stamps[i].latency);
			printf("click %d: %+.1f frames from its start and latency (%lld late starts so far)\n",
				(int)i, offset, (long long)stamps[i].lateStarts);
			EXPECT_LE(std::abs(offset), spread + slack) << "click " << i;
			int64 loud = 0;
			for (int64 f = onset; f < onset + clickFrames + 8; f++)
				loud += std::abs(audio[f]) > 0.4f ? 1 : 0;
			EXPECT_NEAR(loud, clickFrames, 4) << "click " << i << " arrives whole";
		}
		EXPECT_GE(judged, 2) << "too many cycles missed to judge";
	}

	TempFolder fFolder;
	std::unique_ptr<JackServer> fServer;
};

// Child process: the mixer on JACK with the capture client listening to klapo:out_left.
class Player {
public:
	explicit Player(const std::string& click, bool midi = false)
	{
		setenv("KLAPO_AUDIO", "jack", 1);
		if (!fCapture.Open())
			exit(10);
		entry_ref ref(click.c_str());
		fSound = new BSimpleGameSound(&ref);
		if (fSound->InitCheck() != B_OK || strcmp(GameMixer::Default()->DeviceName(), "jack") != 0)
			exit(11);
		if (!fCapture.Connect("klapo:out_left", midi ? "klapo:midi_out" : nullptr))
			exit(12);
		WaitSteady();
	}

	// The server's estimate of when its cycles begin (and so of which frame a moment falls
	// on) needs some cycles to settle after the server starts or its buffer size changes;
	// until then a start lands where a later estimate says it should not. Waits until the
	// estimated period holds still over eight cycles.
	void WaitSteady()
	{
		jack_client_t* client = fCapture.Client();
		jack_nframes_t lastFrame = 0;
		float lastPeriod = 0;
		int32 still = 0;
		if (!wait_for([&] {
			jack_nframes_t frame;
			jack_time_t start, next;
			float period;
			if (jack_get_cycle_times(client, &frame, &start, &next, &period) != 0)
				return false;
			if (frame == lastFrame)
				return false;
			lastFrame = frame;
			still = std::abs(period - lastPeriod) < 1e-3 * period ? still + 1 : 0;
			lastPeriod = period;
			return still >= 8;
		}))
			exit(16);
	}

	void Click(FILE* stamps)
	{
		const int32 xruns = jack_audio_xruns();
		int64 before = fCapture.SampleNow();
		fSound->StartPlaying();
		int64 after = fCapture.SampleNow();
		fprintf(stamps, "%lld %lld %f ", (long long)before, (long long)after,
			GameMixer::Default()->Latency() * GameMixer::Default()->Rate() / 1e6);
		if (!wait_for([this] { return !fSound->IsPlaying(); }))
			exit(13);
		fprintf(stamps, "%d %lld\n", (int)(jack_audio_xruns() - xruns),
			(long long)GameMixer::Default()->LateCommands());
		snooze(50000);
	}

	// Keeps recording for two more buffers, so the last click is in, then writes it out.
	void Save(const std::string& path)
	{
		int64 until = (int64)fCapture.Audio().size() + 2 * GameMixer::Default()->BufferFrames();
		if (!wait_for([&] { return (int64)fCapture.Audio().size() >= until; }))
			exit(14);
		fCapture.Stop();
		fCapture.Close();
		if (fCapture.Rewinds() != 0)
			exit(15);
		std::ofstream(path + ".first") << fCapture.FirstFrame();
		std::vector<float> audio = fCapture.Audio();
		FILE* file = fopen(path.c_str(), "wb");
		fwrite(audio.data(), sizeof(float), audio.size(), file);
		fclose(file);
	}

	JackCapture& Capture() { return fCapture; }
	BSimpleGameSound* Sound() { return fSound; }

private:
	JackCapture fCapture;
	BSimpleGameSound* fSound = nullptr;
};

struct ServerSetting {
	int32 rate;
	int32 period;
};

class JackRateTest : public JackAudioTest, public testing::WithParamInterface<ServerSetting> {};

TEST_P(JackRateTest, ClicksLandAtTheirFramesAtTheServersRate)
{
	const ServerSetting setting = GetParam();
	ASSERT_NO_FATAL_FAILURE(StartServer(setting.rate, setting.period));
	EXPECT_EXIT({
		Player player(Path("click.wav"));
		if (GameMixer::Default()->Rate() != setting.rate
			|| GameMixer::Default()->BufferFrames() != setting.period)
			exit(20);
		FILE* stamps = fopen(Path("stamps.txt").c_str(), "w");
		for (int i = 0; i < 4; i++)
			player.Click(stamps);
		fclose(stamps);
		player.Save(Path("audio.raw"));
		exit(0);
	}, testing::ExitedWithCode(0), "");
	ExpectClicksAtTheirStamps(setting.rate);
}

INSTANTIATE_TEST_SUITE_P(Rates, JackRateTest,
	testing::Values(ServerSetting{44100, 256}, ServerSetting{48000, 128},
		ServerSetting{88200, 512}, ServerSetting{96000, 1024}),
	[](const testing::TestParamInfo<ServerSetting>& info) {
		return std::to_string(info.param.rate) + "Hz" + std::to_string(info.param.period);
	});

TEST_F(JackAudioTest, FollowsBufferSizeChangesWhilePlaying)
{
	ASSERT_NO_FATAL_FAILURE(StartServer(48000, 256));
	EXPECT_EXIT({
		Player player(Path("click.wav"));
		FILE* stamps = fopen(Path("stamps.txt").c_str(), "w");
		player.Click(stamps);
		for (int32 size : {4096, 16, 1024}) {
			if (jack_set_buffer_size(player.Capture().Client(), size) != 0)
				exit(21);
			if (!wait_for([&] { return GameMixer::Default()->BufferFrames() == size; }))
				exit(22);
			// The latency covers the new buffer: a start is never due inside a buffer that
			// is already being played.
			if (GameMixer::Default()->Latency() < size * 1e6 / 48000)
				exit(23);
			player.WaitSteady();
			// At 16 frames a loaded machine misses cycles, and a click in a missed cycle is
			// lost to the capture: there the sound only has to play and end.
			if (size >= 256) {
				player.Click(stamps);
			} else {
				player.Sound()->StartPlaying();
				if (!wait_for([&] { return !player.Sound()->IsPlaying(); }))
					exit(24);
			}
		}
		fclose(stamps);
		player.Save(Path("audio.raw"));
		exit(0);
	}, testing::ExitedWithCode(0), "");
	ExpectClicksAtTheirStamps(48000);
}

// A render's own mixer beside a live device at another rate: each mixer's voices play at that
// mixer's rate, so the click keeps its length in the 44.1 kHz render while the 48 kHz device
// plays (one rate for every voice made the render's click 48000/44100 times longer), and the
// live click keeps its length at 48 kHz.
TEST_F(JackAudioTest, ARenderBesideADeviceAtAnotherRateKeepsItsOwnRate)
{
	ASSERT_NO_FATAL_FAILURE(StartServer(48000, 256));
	EXPECT_EXIT({
		Player player(Path("click.wav"));
		if (GameMixer::Default()->Rate() != 48000)
			exit(20);
		OfflineOutput output;
		entry_ref ref(Path("click.wav").c_str());
		BSimpleGameSound rendered(&ref, &output.Mixer());
		if (rendered.InitCheck() != B_OK || output.Mixer().Rate() != 44100)
			exit(21);
		rendered.StartPlaying();
		std::vector<float> frames(8192 * 2);
		if (output.Render(frames.data(), 8192) != B_OK)
			exit(22);
		int32 loud = 0;
		for (size_t i = 0; i < frames.size(); i += 2)
			loud += std::abs(frames[i]) > 0.4f ? 1 : 0;
		if (std::abs(loud - kClickFrames) > 4)
			exit(30 + std::min(loud / 10, 60));
		FILE* stamps = fopen(Path("stamps.txt").c_str(), "w");
		for (int i = 0; i < 2; i++)
			player.Click(stamps);
		fclose(stamps);
		player.Save(Path("audio.raw"));
		exit(0);
	}, testing::ExitedWithCode(0), "");
	ExpectClicksAtTheirStamps(48000);
}

// What the device renders into the void for cycles it missed, from the server's frame times
// (each cycle's counts its own frames), so that what was started before them keeps its frame.
TEST(JackMissedFramesTest, CountsMissedCyclesOfAnySizeAndNoneForANewSize)
{
	struct Case {
		uint32 last, now, frames;
		int32 missed;
	};
	const Case cases[] = {
		{1024, 1280, 256, 0},              // the next cycle
		{1024, 1536, 256, 256},            // one missed
		{1024, 1024 + 4096, 4096, 0},      // buffer grown from 256
		{8192, 8192 + 16, 16, 0},          // shrunk from 4096: the time steps back
		{1024, 1024 + 256 + 4096, 4096, 256},  // a 256-frame cycle missed, then grown
		{1280, 1280, 256, -256},           // a late callback read the next cycle's time
		{0xFFFFFF00u, 0x100u, 512, 0},     // the count wraps
	};
	for (const Case& c : cases)
		EXPECT_EQ(jack_missed_frames(c.last, c.now, c.frames), c.missed) << c.last << " " << c.now;
}

// A note stamped like a sound's start leaves midi_out at the frame the sound begins.
TEST_F(JackAudioTest, MidiNoteLeavesAtTheFrameOfItsSound)
{
	ASSERT_NO_FATAL_FAILURE(StartServer(48000, 256));
	EXPECT_EXIT({
		Player player(Path("click.wav"), true);
		for (int32 i = 0; i < 4; i++) {
			const bigtime_t when = GameMixer::Default()->StreamTime() + 1000;
			uint8 note[3];
			note[0] = 0x90;
			note[1] = (uint8)(36 + i);
			note[2] = 100;
			player.Sound()->StartPlaying(when);
			midi_send(*GameMixer::Default(), note, 3, when);
			if (!wait_for([&] { return !player.Sound()->IsPlaying(); }))
				exit(40);
			snooze(30000);
		}
		player.Save(Path("audio.raw"));
		FILE* midi = fopen(Path("midi.txt").c_str(), "w");
		for (const jacktest::MidiEvent& event : player.Capture().Midi())
			fprintf(midi, "%lld %d %d\n", (long long)event.frame, event.bytes[0], event.bytes[1]);
		fclose(midi);
		exit(0);
	}, testing::ExitedWithCode(0), "");
	std::vector<float> audio = ReadAudio();
	int64 first = 0;
	std::ifstream(Path("audio.raw.first")) >> first;
	std::ifstream in(Path("midi.txt"));
	int64 frame;
	int status, note;
	int32 checked = 0;
	while (in >> frame >> status >> note) {
		ASSERT_EQ(status, 0x90);
		const int64 at = frame - first;
		ASSERT_GE(at, 1);
		ASSERT_LT(at, (int64)audio.size());
		if (std::isnan(audio[at]) || std::isnan(audio[at - 1])) {
			printf("note %d fell into a cycle the capture missed\n", note);
			continue;
		}
		EXPECT_GT(std::abs(audio[at]), 0.4f) << "note " << note << " with its sound";
		EXPECT_LT(std::abs(audio[at - 1]), 0.4f) << "note " << note << " not after its onset";
		checked++;
	}
	EXPECT_GE(checked, 2);
}

// What a MIDI receiver hears on midi_out: play from the top starts it, play from the middle
// of a loop points it there and continues, the clock goes 24 to the beat, a hit is a drum
// note on channel 10.
TEST_F(JackAudioTest, MidiOutStartsAtTheTopAndContinuesWhereThePlayheadsAre)
{
	ASSERT_NO_FATAL_FAILURE(StartServer(48000, 256));
	const bigtime_t period = 20000;
	EXPECT_EXIT({
		Player player(Path("click.wav"), true);
		static Track tracks[kTrackCount];
		for (Track& track : tracks)
			track.SetDefaults();
		PulseMidi midi(*GameMixer::Default());
		midi.SetTrackNote(0, -1, "909 snare.wav");
		for (float position : {0.0f, 8.0f}) {
			tracks[0].position = position;
			midi.Start();
			const bigtime_t start = GameMixer::Default()->StreamTime() + 20000;
			for (int32 pulse = 0; pulse < 4; pulse++) {
				midi.Pulse(start + pulse * period, period, 4, tracks);
				if (pulse == 1)
					midi.Hit(0, 1.0f, start + pulse * period, period);
			}
			snooze(4 * period + 60000);
			midi.Stop();
		}
		const size_t expected = 2 * (1 + 24 + 2 + 1) + 1;
		const bool whole = wait_for([&] { return player.Capture().Midi().size() >= expected; });
		// A cycle the capture missed (NaN in its audio) took its MIDI with it: nothing to judge.
		for (float sample : player.Capture().Audio()) {
			if (std::isnan(sample)) {
				std::ofstream(Path("missed"));
				exit(0);
			}
		}
		if (!whole)
			exit(41);
		FILE* out = fopen(Path("midi.txt").c_str(), "w");
		for (const jacktest::MidiEvent& event : player.Capture().Midi()) {
			fprintf(out, "%lld %d %d %d\n", (long long)event.frame, event.bytes[0],
				event.size > 1 ? event.bytes[1] : -1, event.size > 2 ? event.bytes[2] : -1);
		}
		fclose(out);
		exit(0);
	}, testing::ExitedWithCode(0), "");
	if (std::ifstream(Path("missed")).good())
		GTEST_SKIP() << "the capture missed a cycle";
	struct Event {
		int64 frame;
		int status, data1, data2;
	};
	std::vector<Event> events;
	std::ifstream in(Path("midi.txt"));
	Event event;
	while (in >> event.frame >> event.status >> event.data1 >> event.data2)
		events.push_back(event);
	std::vector<int> statuses;
	for (const Event& e : events)
		statuses.push_back(e.status);
	std::vector<int> expected;
	for (int run = 0; run < 2; run++) {
		if (run == 0)
			expected.push_back(0xfa);
		else
			expected.insert(expected.end(), {0xf2, 0xfb});
		for (int32 clock = 0; clock < 24; clock++) {
			// The pulse's clocks go out before its hits: a note follows the clock of its
			// frame, on at pulse 1, off half a pulse later.
			expected.push_back(0xf8);
			if (clock == 6)
				expected.push_back(0x99);
			if (clock == 9)
				expected.push_back(0x89);
		}
		expected.push_back(0xfc);
	}
	ASSERT_EQ(statuses, expected);
	const double framesPerClock = (double)period * 4 * 48000 / 24 / 1e6;
	std::vector<int64> clocks;
	for (size_t i = 0; i < events.size(); i++) {
		if (events[i].status == 0x99 || events[i].status == 0x89) {
			EXPECT_EQ(events[i].data1, 38);
			ASSERT_GT(i, 0u) << "a note before any clock";
			EXPECT_EQ(events[i].frame, events[i - 1].frame) << "a note with its pulse's clock";
		}
		if (events[i].status == 0xfa || events[i].status == 0xfb) {
			ASSERT_LT(i + 1, events.size()) << "nothing after a start";
			EXPECT_EQ(events[i].frame, events[i + 1].frame) << "the first clock at the start";
		}
		if (events[i].status == 0xf2) {
			EXPECT_EQ(events[i].data1 | (events[i].data2 << 7), 16) << "sixteen pulses in";
			ASSERT_LT(i + 2, events.size()) << "nothing after a song position";
			EXPECT_EQ(events[i].frame, events[i + 2].frame);
		}
		if (events[i].status == 0xf8)
			clocks.push_back(events[i].frame);
	}
	for (size_t run = 0; run < 2; run++) {
		for (size_t k = 1; k < 24; k++) {
			EXPECT_NEAR(clocks[run * 24 + k] - clocks[run * 24], k * framesPerClock, 1)
				<< "clock " << k << " of run " << run;
		}
	}
}

// Three voices on tracks 0, 3 and 7, each with its own pan and gain, overlapping. Each track's
// pair holds exactly its own voice (the click at that voice's level, 200 frames), the pairs of
// the other tracks stay silent, and the pairs add up to the main pair frame by frame.
TEST_F(JackAudioTest, EachTrackPairCarriesItsVoiceAloneAndThePairsSumToTheMain)
{
	struct Voice {
		int32 track;
		float pan;
		float gain;
		float left, right;  // what the constant 0.8 click becomes
	};
	const Voice voices[] = {{0, 0.0f, 0.25f, 0.2f, 0.2f}, {3, -1.0f, 0.5f, 0.4f, 0.0f},
		{7, 1.0f, 0.3f, 0.0f, 0.24f}};
	constexpr int32 kTracks = 8;
	constexpr int32 kChannels = 2 + 2 * kTracks;  // main left, right, then each track's pair
	// At the file's own rate the click is copied sample for sample.
	ASSERT_NO_FATAL_FAILURE(StartServer(44100, 256));
	EXPECT_EXIT({
		setenv("KLAPO_AUDIO", "jack", 1);
		AudioOutputOptions options;
		options.connectPorts = false;
		options.trackOutputs = kTracks;
		set_audio_output_options(options);
		JackCapture capture(kChannels, 4);
		if (!capture.Open())
			exit(50);
		entry_ref ref(Path("click.wav").c_str());
		std::vector<BSimpleGameSound*> sounds;
		for (const Voice& voice : voices) {
			BSimpleGameSound* sound = new BSimpleGameSound(&ref);
			if (sound->InitCheck() != B_OK)
				exit(51);
			sound->SetTrackOutput(voice.track);
			sound->SetPan(voice.pan);
			sound->SetGain(voice.gain);
			sounds.push_back(sound);
		}
		if (!capture.ConnectChannel(0, "klapo:out_left")
			|| !capture.ConnectChannel(1, "klapo:out_right"))
			exit(52);
		for (int32 t = 0; t < kTracks; t++) {
			const std::string port = "klapo:track" + std::to_string(t);
			if (!capture.ConnectChannel(2 + 2 * t, (port + "_left").c_str())
				|| !capture.ConnectChannel(3 + 2 * t, (port + "_right").c_str()))
				exit(53);
		}
		// 100 frames apart: each click overlaps the next by half.
		const bigtime_t when = GameMixer::Default()->StreamTime() + 20000;
		for (size_t i = 0; i < sounds.size(); i++)
			sounds[i]->StartPlaying(when + (bigtime_t)(i * 100 * 1e6 / 44100));
		for (BSimpleGameSound* sound : sounds) {
			if (!wait_for([&] { return !sound->IsPlaying(); }))
				exit(54);
		}
		const int64 until = (int64)capture.Audio().size() + 2 * GameMixer::Default()->BufferFrames();
		if (!wait_for([&] { return (int64)capture.Audio().size() >= until; }))
			exit(55);
		capture.Stop();
		capture.Close();
		for (int32 c = 0; c < kChannels; c++) {
			std::vector<float> audio = capture.Audio(c);
			FILE* file = fopen(Path(("channel" + std::to_string(c) + ".raw").c_str()).c_str(),
				"wb");
			fwrite(audio.data(), sizeof(float), audio.size(), file);
			fclose(file);
		}
		exit(0);
	}, testing::ExitedWithCode(0), "");

	std::vector<std::vector<float>> channels;
	for (int32 c = 0; c < kChannels; c++)
		channels.push_back(ReadAudio(("channel" + std::to_string(c) + ".raw").c_str()));
	const size_t frames = channels[0].size();
	for (const std::vector<float>& audio : channels)
		ASSERT_EQ(audio.size(), frames);
	// A frame the capture missed (an xrun on a loaded machine) is NaN on every channel.
	int64 missed = 0;
	int64 overlapping = 0;
	double furthest = 0;  // between the sum of the pairs and the main pair
	std::vector<int64> sounding(kTracks, 0);
	for (size_t f = 0; f < frames; f++) {
		if (std::isnan(channels[0][f])) {
			missed++;
			continue;
		}
		int32 voicesHere = 0;
		double sums[2] = {0, 0};
		for (int32 t = 0; t < kTracks; t++) {
			const Voice* voice = nullptr;
			for (const Voice& v : voices)
				voice = v.track == t ? &v : voice;
			bool heard = false;
			for (int32 side = 0; side < 2; side++) {
				const float value = channels[2 + 2 * t + side][f];
				const float expected = voice == nullptr ? 0
					: (side == 0 ? voice->left : voice->right);
				// Silence, or this track's click at its level: never another track's sound.
				ASSERT_TRUE(value == 0 || std::abs(value - expected) < 1e-6)
					<< "track " << t << " side " << side << " frame " << f << ": " << value;
				sums[side] += value;
				heard = heard || value != 0;
			}
			sounding[t] += heard ? 1 : 0;
			voicesHere += heard ? 1 : 0;
		}
		for (int32 side = 0; side < 2; side++) {
			ASSERT_NEAR(sums[side], channels[side][f], 1e-6) << "side " << side << " frame " << f;
			furthest = std::max(furthest, std::abs(sums[side] - channels[side][f]));
		}
		overlapping += voicesHere >= 2 ? 1 : 0;
	}
	printf("%lld of %zu frames missed by the capture; pairs' sum within %g of the main pair\n",
		(long long)missed, frames, furthest);
	if (missed == 0) {
		for (const Voice& voice : voices)
			EXPECT_EQ(sounding[voice.track], kClickFrames) << "track " << voice.track;
	}
	EXPECT_GT(overlapping, 0) << "no frame where two tracks sound at once";
}

TEST_F(JackAudioTest, ServerKilledWhilePlayingGoesOnSilently)
{
	ASSERT_NO_FATAL_FAILURE(StartServer(48000, 256));
	const pid_t server = fServer->Pid();
	EXPECT_EXIT({
		// What the program says goes to a file the test reads afterwards.
		if (freopen(Path("stdout.txt").c_str(), "w", stdout) == nullptr)
			exit(30);
		Player player(Path("click.wav"));
		if (audio_output_state().serverGone)
			exit(34);
		player.Sound()->StartPlaying();
		kill(server, SIGTERM);
		if (!wait_for([] { return strcmp(GameMixer::Default()->DeviceName(), "null") == 0; }))
			exit(31);
		// Known to the program, for it to show.
		if (!audio_output_state().serverGone)
			exit(35);
		// The fallback keeps time: a sound started now ends on its own.
		player.Sound()->StartPlaying();
		if (!player.Sound()->IsPlaying())
			exit(32);
		if (!wait_for([&] { return !player.Sound()->IsPlaying(); }))
			exit(33);
		exit(0);
	}, testing::ExitedWithCode(0), "");
	fServer->Stop();
	std::ifstream in(Path("stdout.txt"));
	std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	// Said once, and the xruns are reported at the end.
	EXPECT_TRUE(std::regex_match(said,
		std::regex("jack server gone, playing silently\njack: [0-9]+ xruns\n"))) << said;
}

}  // namespace
