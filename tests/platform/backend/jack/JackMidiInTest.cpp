// MIDI in on the JACK back end, against a dummy server of the test's own and a test client that
// sends at known frames: each message comes out of the input queue parsed, with the frame it
// was sent at; a flood that the queue cannot hold is dropped and counted, not waited on; and a
// note sounds its track at the frame it was sent at plus the mixer's latency, at its velocity.
// As in JackAudioTest, each case runs its JACK clients in a forked child.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <jack/jack.h>

#include <OS.h>

#include <Looper.h>
#include <Message.h>

#include "EntryRef.h"
#include "GameMixer.h"
#include "KlapoPlayer.h"
#include "PlayerMidiIn.h"
#include "Song.h"
#include "JackMidiSender.h"
#include "JackTestServer.h"
#include "KlapoMessages.h"
#include "MidiIn.h"
#include "SoundFixtures.h"

namespace {

using jacktest::JackCapture;
using jacktest::JackMidiSender;
using jacktest::JackServer;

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

// Child: says why it gives up, and ends.
[[noreturn]] void fail(const char* why)
{
	fprintf(stderr, "%s\n", why);
	exit(1);
}

class JackMidiInTest : public testing::Test {
protected:
	void SetUp() override
	{
		std::string why;
		if (!jacktest::jackd_available(&why))
			GTEST_SKIP() << why;
	}

	void StartServer(int32 rate, int32 period)
	{
		fServer = std::make_unique<JackServer>(rate, period, fFolder.Path("jackd.log"));
		ASSERT_TRUE(fServer->Start()) << "jackd -d dummy did not come up";
	}

	TempFolder fFolder;
	std::unique_ptr<JackServer> fServer;
};

// Child. The server's estimate of when its cycles begin needs some cycles to settle after it
// starts; until then a stamp lands where a later estimate says it should not. Waits until the
// estimated period holds still over eight cycles.
void wait_steady(jack_client_t* client)
{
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
		fail("the server's cycle times never settled");
}

// Child: the mixer on JACK and the sender patched into klapo:midi_in.
void open_both(JackMidiSender* sender)
{
	setenv("KLAPO_AUDIO", "jack", 1);
	if (!sender->Open())
		fail("the sender did not open");
	if (strcmp(GameMixer::Default()->DeviceName(), "jack") != 0)
		fail("the mixer is not on jack");
	if (!sender->Connect("klapo:midi_in"))
		fail("no klapo:midi_in");
}

// Child.
[[noreturn]] void receive_at_sent_frames()
{
	JackMidiSender sender;
	open_both(&sender);
	// Connected from the next cycle on: the messages go a few cycles later.
	const int64 base = sender.SampleNow() + 4 * 256;
	struct {
		int64 offset;
		uint8 bytes[3];
		int32 size;
		MidiMessage::Kind kind;
	} sent[] = {
		{0, {0x90, 36, 100}, 3, MidiMessage::kNoteOn},
		{37, {0xf8}, 1, MidiMessage::kClock},
		{37, {37, 90}, 2, MidiMessage::kNoteOn},  // running status across events
		{300, {0x89, 38, 0}, 3, MidiMessage::kNoteOff},
		{301, {0x99, 39, 0}, 3, MidiMessage::kNoteOff},
		{1000, {0xfa}, 1, MidiMessage::kStart},
		{1255, {0xfc}, 1, MidiMessage::kStop},
	};
	const int32 count = (int32)(sizeof(sent) / sizeof(sent[0]));
	for (int32 i = 0; i < count; i++)
		sender.Set(i, base + sent[i].offset, sent[i].bytes, sent[i].size);
	sender.Arm(count);
	for (int32 i = 0; i < count; i++) {
		MidiInEvent event;
		if (!wait_for([&] { return midi_in_pop(&event); }))
			fail("a message never arrived");
		if (event.message.kind != sent[i].kind)
			fail("a message of another kind");
		if (event.frame != (uint32)sender.SentAt(i)) {
			fprintf(stderr, "message %d at %u, sent at %lld\n", (int)i,
				(unsigned)event.frame, (long long)sender.SentAt(i));
			exit(2);
		}
	}
	if (midi_in_dropped() != 0)
		fail("messages dropped");
	exit(0);
}

TEST_F(JackMidiInTest, MessagesArriveParsedAtTheFramesTheyWereSentAt)
{
	ASSERT_NO_FATAL_FAILURE(StartServer(48000, 256));
	EXPECT_EXIT(receive_at_sent_frames(), testing::ExitedWithCode(0), "");
}

// Child.
[[noreturn]] void flood_unread()
{
	JackMidiSender sender;
	open_both(&sender);
	sender.Flood(100);
	if (!wait_for([&] { return sender.Flooded() >= 20000; }))
		fail("the flood did not flow");
	sender.Flood(0);
	int64 queued = 0;
	MidiInEvent event;
	// Until what was sent is all accounted for (a cycle under way may still send some).
	if (!wait_for([&] {
		while (midi_in_pop(&event))
			queued++;
		return queued + midi_in_dropped() == sender.Flooded();
	})) {
		fprintf(stderr, "flooded %lld, queued %lld, dropped %lld\n", (long long)sender.Flooded(),
			(long long)queued, (long long)midi_in_dropped());
		exit(2);
	}
	if (midi_in_dropped() == 0 || queued == 0)
		fail("nothing dropped, or nothing kept");
	exit(0);
}

// 100 clocks a cycle of 256 frames at 48 kHz (18,750 a second) with nobody reading: the queue
// fills, the rest is counted as dropped, and every message is either queued or counted.
TEST_F(JackMidiInTest, AFloodIsDroppedAndCountedBeyondTheQueue)
{
	ASSERT_NO_FATAL_FAILURE(StartServer(48000, 256));
	EXPECT_EXIT(flood_unread(), testing::ExitedWithCode(0), "");
}

// Child: how often the thread named "klapo midi in" went to sleep so far; -1 when there is none.
int64 midi_in_sleeps()
{
	for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
		std::ifstream comm(task.path() / "comm");
		std::string name;
		std::getline(comm, name);
		if (name != "klapo midi in")
			continue;
		std::ifstream status(task.path() / "status");
		std::string line;
		while (std::getline(status, line)) {
			if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
				return std::stoll(line.substr(line.find(':') + 1));
		}
	}
	return -1;
}

// Child: a player's MIDI input with a sender connected that sends nothing for 40 cycles, then
// one note. The reader sleeps through the silence (it used to wake every millisecond) and wakes
// for the note.
[[noreturn]] void sleep_through_silence()
{
	JackMidiSender sender;
	open_both(&sender);
	Song song;
	KlapoPlayer* player = new KlapoPlayer("KlapoLooper", 110, song, *GameMixer::Default());
	PlayerMidiIn midiIn(*player);
	midiIn.Start(BMessenger(), false);
	int64 before = -1;
	if (!wait_for([&] { return (before = midi_in_sleeps()) >= 0; }))
		fail("no thread klapo midi in");
	const int64 until = sender.SampleNow() + 40 * 256;
	if (!wait_for([&] { return sender.SampleNow() > until; }))
		fail("the server stands still");
	const int64 during = midi_in_sleeps() - before;
	if (during > 2) {
		fprintf(stderr, "woke %lld times in 40 silent cycles\n", (long long)during);
		exit(2);
	}
	const uint8 note[3] = {0x90, 36, 100};
	sender.Set(0, sender.SampleNow() + 2 * 256, note, 3);
	sender.Arm(1);
	if (!wait_for([&] { return midi_in_sleeps() > before + during; }))
		fail("the note did not wake the reader");
	midiIn.Stop();
	exit(0);
}

TEST_F(JackMidiInTest, TheReaderSleepsUntilSomethingComesIn)
{
	ASSERT_NO_FATAL_FAILURE(StartServer(48000, 256));
	EXPECT_EXIT(sleep_through_silence(), testing::ExitedWithCode(0), "");
}

// Keeps the scene index of every MSG_SCENE it is sent.
class SceneChoices : public BLooper {
public:
	SceneChoices() : BLooper("scene choices") {}
	void MessageReceived(BMessage* message) override
	{
		int32 index;
		bool atOnce = true;
		if (message->what == MSG_SCENE && message->FindInt32("index", &index) == B_OK
			&& message->FindBool("atOnce", &atOnce) == B_OK && !atOnce) {
			const int32 n = count.load();
			if (n < 4)
				indices[n] = index;
			count.store(n + 1);
		}
	}
	std::atomic<int32> count{0};
	int32 indices[4] = {};
};

// Child: a program change on any channel goes to the application as the scene of that number
// (queued like a key), the highest program too: which scenes exist is the application's to
// know.
[[noreturn]] void choose_scenes()
{
	JackMidiSender sender;
	open_both(&sender);
	Song song;
	KlapoPlayer* player = new KlapoPlayer("KlapoLooper", 110, song, *GameMixer::Default());
	SceneChoices* choices = new SceneChoices();
	choices->Run();
	PlayerMidiIn midiIn(*player);
	midiIn.Start(BMessenger(choices), false);
	const int64 base = sender.SampleNow() + 4 * 256;
	const uint8 first[2] = {0xc0, 2};
	const uint8 second[2] = {0xc9, 127};
	sender.Set(0, base, first, 2);
	sender.Set(1, base + 100, second, 2);
	sender.Arm(2);
	if (!wait_for([&] { return choices->count.load() >= 2; }))
		fail("the program changes never came through");
	midiIn.Stop();
	if (choices->count.load() != 2 || choices->indices[0] != 2 || choices->indices[1] != 127)
		fail("not the scenes of the programs sent");
	exit(0);
}

TEST_F(JackMidiInTest, AProgramChangeChoosesTheSceneOfItsNumber)
{
	ASSERT_NO_FATAL_FAILURE(StartServer(48000, 256));
	EXPECT_EXIT(choose_scenes(), testing::ExitedWithCode(0), "");
}

constexpr int32 kClickFrames = 200;
constexpr uint8 kVelocities[] = {127, 64};
constexpr int32 kTrack = 2;

// Child: a player with the click on track kTrack, its MIDI input taken, a capture of
// klapo:out_left; one note of each velocity on the track's note (the MIDI out's for it). Writes the capture, the
// frames the notes left at and the mixer's latency in frames.
[[noreturn]] void play_notes(const std::string& click, const std::string& folder)
{
	setenv("KLAPO_AUDIO", "jack", 1);
	JackCapture capture;
	JackMidiSender sender;
	if (!capture.Open() || !sender.Open())
		fail("the test clients did not open");
	Song song;
	KlapoPlayer* player = new KlapoPlayer("KlapoLooper", 110, song, *GameMixer::Default());
	if (player->InitSound(entry_ref(click.c_str()), kTrack) != 0)
		fail("the click did not load");
	if (strcmp(GameMixer::Default()->DeviceName(), "jack") != 0)
		fail("the mixer is not on jack");
	if (!capture.Connect("klapo:out_left", nullptr) || !sender.Connect("klapo:midi_in"))
		fail("no klapo ports");
	wait_steady(capture.Client());
	PlayerMidiIn midiIn(*player);
	midiIn.Start(BMessenger(), false);
	const int32 period = GameMixer::Default()->BufferFrames();
	const int32 count = (int32)sizeof(kVelocities);
	// Well apart, at offsets inside their cycles that are not the cycle's first frame.
	const int64 base = sender.SampleNow() + 4 * period;
	for (int32 i = 0; i < count; i++) {
		const uint8 note[3] = {0x90, (uint8)player->Midi().Note(kTrack), kVelocities[i]};
		sender.Set(i, base + i * 8 * period + 37 + 11 * i, note, 3);
	}
	sender.Arm(count);
	const int64 until = base + (count + 2) * 8 * period;
	if (!wait_for([&] { return sender.Sent() == count && capture.SampleNow() > until; }))
		fail("the notes were not sent");
	midiIn.Stop();
	capture.Stop();
	capture.Close();
	std::ofstream out(folder + "/notes.txt");
	out << capture.FirstFrame() << " "
		<< GameMixer::Default()->Latency() * GameMixer::Default()->Rate() / 1e6 << "\n";
	for (int32 i = 0; i < count; i++)
		out << sender.SentAt(i) << "\n";
	out.close();  // exit() runs no destructors
	std::vector<float> audio = capture.Audio();
	FILE* file = fopen((folder + "/audio.raw").c_str(), "wb");
	fwrite(audio.data(), sizeof(float), audio.size(), file);
	fclose(file);
	exit(0);
}

struct ServerSetting {
	int32 rate;
	int32 period;
};

class JackMidiNoteTest : public JackMidiInTest,
	public testing::WithParamInterface<ServerSetting> {};

// Each note's sound begins within a frame of the frame it was sent at plus the latency, and
// its level follows its velocity.
TEST_P(JackMidiNoteTest, ANoteSoundsItsTrackAtItsFramePlusTheLatency)
{
	const ServerSetting setting = GetParam();
	ASSERT_NO_FATAL_FAILURE(StartServer(setting.rate, setting.period));
	const std::string click = fFolder.Path("click.wav");
	write_sound(click, kClickFrames, 1, 44100, [](int64, int32) { return 0.8f; });
	EXPECT_EXIT(play_notes(click, fFolder.Path()), testing::ExitedWithCode(0), "");
	std::ifstream in(fFolder.Path("notes.txt"));
	int64 first = 0;
	double latency = 0;
	in >> first >> latency;
	std::vector<float> audio;
	FILE* file = fopen(fFolder.Path("audio.raw").c_str(), "rb");
	ASSERT_NE(file, nullptr);
	float sample;
	while (fread(&sample, sizeof sample, 1, file) == 1)
		audio.push_back(sample);
	fclose(file);
	std::vector<int64> onsets = jacktest::onsets(audio, 0.1f, 1000);
	const int32 count = (int32)sizeof(kVelocities);
	ASSERT_EQ((int32)onsets.size(), count);
	float levels[sizeof(kVelocities)];
	for (int32 i = 0; i < count; i++) {
		int64 sent = 0;
		in >> sent;
		const double expected = (double)(sent - first) + latency;
		printf("note %d: onset %+.2f frames from its frame and the latency\n", (int)i,
			onsets[i] - expected);
		EXPECT_LE(std::abs(onsets[i] - expected), 1.0) << "note " << i;
		levels[i] = std::abs(audio[onsets[i] + kClickFrames / 2]);
	}
	EXPECT_NEAR(levels[1] / levels[0], 64.0 / 127.0, 0.01);
}

INSTANTIATE_TEST_SUITE_P(Rates, JackMidiNoteTest,
	testing::Values(ServerSetting{48000, 256}, ServerSetting{48000, 512},
		ServerSetting{44100, 256}, ServerSetting{44100, 512}),
	[](const testing::TestParamInfo<ServerSetting>& info) {
		return std::to_string(info.param.rate) + "Hz" + std::to_string(info.param.period);
	});

}  // namespace
