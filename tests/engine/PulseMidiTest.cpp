// MIDI from the sound thread, read back from the offline device with the frame each message
// fell on: a note per hit at its sound's onset, and the clock, 24 to the beat, on the grid.
#include <gtest/gtest.h>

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
	const bigtime_t start = sound_stream_time() + 1000;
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
	const bigtime_t start = sound_stream_time() + 1000;
	PulseMidi midi;
	midi.Start();
	for (int32 pulse = 0; pulse < setting.pulses; pulse++)
		midi.Pulse(start + pulse * period, period, setting.pulsesPerBeat, app->tracks);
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

}  // namespace
