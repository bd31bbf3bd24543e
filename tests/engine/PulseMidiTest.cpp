// MIDI from the sound thread, read back from the offline device with the frame each message
// fell on: a note per hit at its sound's onset, and the clock, 24 to the beat, on the grid.
#include <GameMixer.h>
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <SoundClock.h>

#include "PlayerFixture.h"
#include "PulseMidi.h"
#include "audio/offline/OfflineAudio.h"

namespace {

std::vector<OfflineMidiEvent> midi_since(int32 first)
{
	std::vector<OfflineMidiEvent> events(4096);
	events.resize(offline_audio_midi(events.data(), (int32)events.size()));
	events.erase(events.begin(), events.begin() + std::min<size_t>(first, events.size()));
	return events;
}

int32 midi_count()
{
	return (int32)midi_since(0).size();
}

int64 frame_of(bigtime_t streamTime)
{
	return llround((double)streamTime * 44100 / 1e6);
}

TEST_F(PlayerTest, EveryHitSendsItsNoteAtItsOnsetFrame)
{
	Load(0, click);
	Load(2, click);
	for (int32 t : {0, 2}) {
		TrackAt(t).speed = 1.0f;
		TrackAt(t).hits[1] = 1;
	}
	TrackAt(0).gain[1] = 1.0f;
	TrackAt(2).gain[1] = 0.5f;
	TrackAt(2).trackGain = 0.5f;
	const int32 first = midi_count();
	const bigtime_t period = 10000;
	const bigtime_t start = GameMixer::Default()->StreamTime() + 1000;
	player->SetMPulseSpeed(period);
	for (int32 pulse = 0; pulse < 3; pulse++)
		player->Pulse(start + pulse * period);
	std::vector<float> left = channel(render(8192), 0);
	std::vector<OfflineMidiEvent> events = midi_since(first);

	std::vector<OfflineMidiEvent> on, off;
	for (const OfflineMidiEvent& event : events) {
		if ((event.bytes[0] & 0xf0) == 0x90)
			on.push_back(event);
		if ((event.bytes[0] & 0xf0) == 0x80)
			off.push_back(event);
	}
	ASSERT_EQ(on.size(), 2u);
	ASSERT_EQ(off.size(), 2u);
	// Both on pulse 1, in track order; velocity from gain x track gain.
	EXPECT_EQ(on[0].bytes[1], 36);
	EXPECT_EQ(on[0].bytes[2], 127);
	EXPECT_EQ(on[1].bytes[1], 38);
	EXPECT_EQ(on[1].bytes[2], 32);
	const int64 rendered = offline_audio_frames() - 8192;
	const int64 onset = rendered + first_above(left, 0.1f);
	EXPECT_EQ(on[0].frame, onset);
	EXPECT_EQ(on[1].frame, onset);
	EXPECT_EQ(on[0].frame, frame_of(start + period) + LatencyFrames());
	for (const OfflineMidiEvent& event : off)
		EXPECT_EQ(event.frame - on[0].frame, frame_of(start + period + period / 2) - frame_of(start + period));
}

struct ClockCase {
	int32 pulsesPerBeat;
	int32 pulses;
	int32 clocks;  // clocks those pulses carry
};

class MidiClockTest : public PlayerTest, public testing::WithParamInterface<ClockCase> {};

TEST_P(MidiClockTest, StartThenTwentyFourClocksToTheBeatOnThePulseGrid)
{
	const ClockCase setting = GetParam();
	const bigtime_t period = 12000;
	const int32 first = midi_count();
	const bigtime_t start = GameMixer::Default()->StreamTime() + 1000;
	PulseMidi midi(*GameMixer::Default());
	midi.Start();
	for (int32 pulse = 0; pulse < setting.pulses; pulse++)
		midi.Pulse(start + pulse * period, period, setting.pulsesPerBeat, song->tracks);
	render((int32)(frame_of(setting.pulses * period) + 8192));
	midi.Stop();
	render(2048);
	std::vector<OfflineMidiEvent> events = midi_since(first);
	ASSERT_GE(events.size(), 2u);
	EXPECT_EQ(events.front().bytes[0], 0xfa);
	EXPECT_EQ(events.front().frame, frame_of(start) + LatencyFrames());
	std::vector<int64> clocks;
	for (const OfflineMidiEvent& event : events) {
		if (event.bytes[0] == 0xf8)
			clocks.push_back(event.frame);
	}
	ASSERT_EQ((int32)clocks.size(), setting.clocks);
	const double beat = (double)period * setting.pulsesPerBeat;
	for (size_t k = 0; k < clocks.size(); k++) {
		EXPECT_NEAR(clocks[k], frame_of(start + (bigtime_t)llround(k * beat / 24)) + LatencyFrames(), 1)
			<< "clock " << k;
	}
	EXPECT_EQ(events.back().bytes[0], 0xfc);
}

INSTANTIATE_TEST_SUITE_P(PulsesPerBeat, MidiClockTest,
	testing::Values(ClockCase{4, 8, 48}, ClockCase{3, 6, 48}, ClockCase{24, 5, 5},
		ClockCase{48, 5, 3}),
	[](const testing::TestParamInfo<ClockCase>& info) {
		return std::to_string(info.param.pulsesPerBeat) + "PerBeat";
	});

// Where playback begins: Start on the first pulse from the top of the bar (every playhead on
// its loop's left point), else a Song Position Pointer to track 0's place in its loop and
// Continue right before the clock that stands for that place.
struct BeginCase {
	const char* name;
	int32 pulsesPerBeat;
	int16 loopLeft;     // every track's
	float position0;    // track 0's playhead
	float position3;    // track 3's playhead
	int32 pointer;      // sixteenths, -1: Start
	int64 firstClock;   // 24ths of a pulse after the first pulse, for the clock after Start/Continue
};

const BeginCase kBegins[] = {
	{"FreshTracksStart", 4, 0, 0.0f, 0.0f, -1, 0},
	{"EveryPlayheadOnItsLeftPointStarts", 4, 16, 16.0f, 16.0f, -1, 0},
	{"MidLoopContinuesAtTrackZerosPulse", 4, 16, 24.0f, 16.0f, 16, 0},
	{"OneTrackAwayFromItsLeftPointContinues", 4, 0, 0.0f, 3.5f, 0, 0},
	{"ContinueWaitsForTheNextSixteenth", 3, 0, 0.5f, 0.5f, 2, 12},
	{"APlaceBeyondThePointersRangeStaysInIt", 4, 0, 640.0f, 640.0f, 16383, 0},
};

class MidiBeginTest : public PlayerTest, public testing::WithParamInterface<BeginCase> {};

TEST_P(MidiBeginTest, StartAtTheTopContinueWithItsPlaceElsewhere)
{
	const BeginCase setting = GetParam();
	for (int32 t = 0; t < kTrackCount; t++) {
		TrackAt(t).loop.Set(setting.loopLeft, 649);
		TrackAt(t).speed = setting.pointer == 16383 ? 0.01f : 0.5f;
		TrackAt(t).position = setting.loopLeft;
	}
	TrackAt(0).position = setting.position0;
	TrackAt(3).position = setting.position3;
	const bigtime_t period = 12000;
	const int32 first = midi_count();
	const bigtime_t start = GameMixer::Default()->StreamTime() + 1000;
	PulseMidi midi(*GameMixer::Default());
	midi.Start();
	for (int32 pulse = 0; pulse < 4; pulse++)
		midi.Pulse(start + pulse * period, period, setting.pulsesPerBeat, song->tracks);
	render((int32)(frame_of(4 * period) + 8192));
	std::vector<OfflineMidiEvent> events = midi_since(first);
	ASSERT_GE(events.size(), 3u);
	const int64 atFirstPulse = frame_of(start) + LatencyFrames();
	size_t next = 0;
	if (setting.pointer < 0) {
		EXPECT_EQ(events[0].bytes[0], 0xfa);
		EXPECT_EQ(events[0].frame, atFirstPulse);
		next = 1;
	} else {
		EXPECT_EQ(events[0].bytes[0], 0xf2);
		EXPECT_EQ(events[0].bytes[1] | (events[0].bytes[2] << 7), setting.pointer);
		EXPECT_EQ(events[0].frame, atFirstPulse);
		EXPECT_EQ(events[1].bytes[0], 0xfb);
		EXPECT_EQ(events[1].frame, frame_of(start + setting.firstClock * period / 24)
			+ LatencyFrames());
		next = 2;
	}
	EXPECT_EQ(events[next].bytes[0], 0xf8);
	EXPECT_EQ(events[next].frame, events[next - 1].frame);
	for (const OfflineMidiEvent& event : events)
		EXPECT_TRUE(event.bytes[0] != 0xfa || setting.pointer < 0) << "a Start mid-loop";
}

INSTANTIATE_TEST_SUITE_P(Places, MidiBeginTest, testing::ValuesIn(kBegins),
	[](const testing::TestParamInfo<BeginCase>& info) { return std::string(info.param.name); });

// Playheads moved while playing: the next pulse stops the receiver, points it to the new place
// and continues it there.
TEST_F(PlayerTest, ALocateWhilePlayingStopsPointsAndContinues)
{
	const bigtime_t period = 12000;
	const int32 first = midi_count();
	const bigtime_t start = GameMixer::Default()->StreamTime() + 1000;
	PulseMidi midi(*GameMixer::Default());
	midi.Start();
	midi.Pulse(start, period, 4, song->tracks);
	midi.Pulse(start + period, period, 4, song->tracks);
	TrackAt(0).position = 4.0f;
	midi.Locate();
	midi.Pulse(start + 2 * period, period, 4, song->tracks);
	midi.Pulse(start + 3 * period, period, 4, song->tracks);
	render((int32)frame_of(4 * period) + 8192);
	std::vector<uint8> statuses;
	for (const OfflineMidiEvent& event : midi_since(first))
		statuses.push_back(event.bytes[0]);
	std::vector<uint8> expected = {0xfa};
	expected.insert(expected.end(), 12, 0xf8);
	expected.insert(expected.end(), {0xfc, 0xf2, 0xfb});
	expected.insert(expected.end(), 12, 0xf8);
	ASSERT_EQ(statuses, expected);
	const OfflineMidiEvent pointer = midi_since(first)[14];
	EXPECT_EQ(pointer.bytes[1], 8);
	EXPECT_EQ(pointer.frame, frame_of(start + 2 * period) + LatencyFrames());
}

// Notes on the chosen channel, each track on its sound's drum or on the note chosen for it.
TEST_F(PlayerTest, NotesGoOutOnTheChosenChannelAndEachTracksDrum)
{
	PulseMidi midi(*GameMixer::Default());
	midi.SetTrackNote(0, -1, "/kits/909/BD0010.WAV");
	midi.SetTrackNote(1, -1, "hihat_open.wav");
	midi.SetTrackNote(2, 50, "snare.wav");
	midi.SetTrackNote(3, 200, "snare.wav");
	EXPECT_EQ(midi.ChosenNote(0), -1);
	EXPECT_EQ(midi.ChosenNote(2), 50);
	EXPECT_EQ(midi.ChosenNote(3), -1);
	EXPECT_EQ(midi.Note(3), 38);
	const bigtime_t period = 10000;
	const bigtime_t start = GameMixer::Default()->StreamTime() + 1000;
	struct Sent {
		int32 channel;  // as set; 0 and 17 are refused and keep the one before
		int32 track;
		uint8 status;
		uint8 note;
	};
	const Sent kSent[] = {
		{0, 0, 0x99, 36},  // channel 10 unless told otherwise
		{1, 1, 0x90, 46},
		{17, 2, 0x90, 50},
		{16, 3, 0x9f, 38},
		{16, 5, 0x9f, 41},  // no sound named: 36 + track
	};
	const int32 first = midi_count();
	bigtime_t due = start;
	for (const Sent& sent : kSent) {
		if (sent.channel != 0)
			midi.SetChannel(sent.channel);
		midi.Hit(sent.track, 1.0f, due, period);
		due += period;
	}
	midi.Hit(8, 1.0f, due, period);
	midi.Hit(-1, 1.0f, due, period);
	render((int32)frame_of(due - start + period) + 8192);
	std::vector<OfflineMidiEvent> events = midi_since(first);
	ASSERT_EQ(events.size(), 2 * std::size(kSent));
	for (size_t i = 0; i < std::size(kSent); i++) {
		EXPECT_EQ(events[2 * i].bytes[0], kSent[i].status) << i;
		EXPECT_EQ(events[2 * i].bytes[1], kSent[i].note) << i;
		EXPECT_EQ(events[2 * i + 1].bytes[0], kSent[i].status - 0x10) << i;
		EXPECT_EQ(events[2 * i + 1].bytes[1], kSent[i].note) << i;
	}
}

// The clock while stopped: none without the option; with it, clocks from the stop on and, once
// started again, only the pulses' own.
TEST_F(PlayerTest, TheClockRunsWhileStoppedOnlyWhenAskedTo)
{
	const bigtime_t period = 12000;
	const int32 pulsesPerBeat = 4;
	const auto clocksSince = [](int32 first) {
		int32 clocks = 0;
		for (const OfflineMidiEvent& event : midi_since(first))
			clocks += event.bytes[0] == 0xf8 ? 1 : 0;
		return clocks;
	};
	{
		PulseMidi midi(*GameMixer::Default());
		const int32 first = midi_count();
		midi.Stop();
		for (int32 i = 0; i < 1000; i++) {
			offline_audio_set_stamp_time(offline_audio_time());
			render(64);
		}
		EXPECT_EQ(clocksSince(first), 0);
	}
	PulseMidi midi(*GameMixer::Default());
	midi.SetClockAlways(true, [] { return period * pulsesPerBeat; });
	int32 first = midi_count();
	midi.Stop();
	// The clock's own thread stamps its clocks as the stream moves: the stream moves with the
	// render until some arrive.
	for (int32 i = 0; i < 10000000 && clocksSince(first) < 24; i++) {
		offline_audio_set_stamp_time(offline_audio_time());
		render(64);
		std::this_thread::yield();
	}
	std::vector<OfflineMidiEvent> stopped = midi_since(first);
	ASSERT_FALSE(stopped.empty());
	EXPECT_EQ(stopped.front().bytes[0], 0xfc);
	EXPECT_GE(clocksSince(first), 24);

	midi.Start();
	first = midi_count();
	const bigtime_t start = GameMixer::Default()->StreamTime() + 10000;
	for (int32 pulse = 0; pulse < 8; pulse++)
		midi.Pulse(start + pulse * period, period, pulsesPerBeat, song->tracks);
	render((int32)frame_of(8 * period) + 8192);
	int32 fromStart = 0;
	for (const OfflineMidiEvent& event : midi_since(first)) {
		if (event.bytes[0] == 0xf8 && event.frame >= frame_of(start) + LatencyFrames())
			fromStart++;
	}
	EXPECT_EQ(fromStart, 8 * 24 / pulsesPerBeat);
}

}  // namespace
