// MIDI in on the JACK back end, against a dummy server of the test's own and a test client that
// sends at known frames: each message comes out of the input queue parsed, with the frame it
// was sent at, and a flood that the queue cannot hold is dropped and counted, not waited on.
// As in JackAudioTest, each case runs its JACK clients in a forked child.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <OS.h>

#include "GameMixer.h"
#include "JackMidiSender.h"
#include "JackTestServer.h"
#include "MidiIn.h"
#include "SoundFixtures.h"

namespace {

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

// Child: the mixer on JACK and the sender patched into klapo:midi_in.
void open_both(JackMidiSender* sender)
{
	setenv("KLAPO_AUDIO", "jack", 1);
	if (!sender->Open())
		fail("the sender did not open");
	if (strcmp(GameMixer::Get()->DeviceName(), "jack") != 0)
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

}  // namespace
