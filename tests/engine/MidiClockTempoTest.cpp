// Following an incoming MIDI clock: the tempo of clocks with a sender's jitter, the clamp, and a
// clock that stops and starts again at another tempo.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "MidiClockTempo.h"

namespace {

constexpr int32 kRate = 48000;

// Feeds `beats` beats of clock at `bpm`, each clock up to `jitterMs` early or late (a fixed
// pseudo-random sequence); returns the last tempo given (0 for none) and counts the changes.
double Feed(MidiClockTempo* tempo, double bpm, int32 beats, double jitterMs, int64* frame0,
	int32* changes)
{
	uint32 seed = 2024;
	const double framesPerClock = 60.0 * kRate / (bpm * 24);
	double given = 0;
	for (int32 k = 0; k < beats * 24; k++) {
		seed = seed * 1664525u + 1013904223u;
		const double jitter = ((double)(seed >> 8) / (1 << 24) * 2 - 1) * jitterMs * kRate / 1000;
		const int64 frame = *frame0 + (int64)std::llround(k * framesPerClock + jitter);
		double value;
		if (tempo->Clock((uint32)frame, &value)) {
			given = value;
			(*changes)++;
		}
	}
	*frame0 += (int64)std::llround(beats * 24 * framesPerClock);
	return given;
}

TEST(MidiClockTempoTest, FollowsAJitteryClockWithin0Point1PercentAndHoldsStill)
{
	for (double bpm : {90.0, 120.0, 174.0}) {
		MidiClockTempo tempo(kRate);
		// Near the frame count's wrap, so that the unwrapping is tried too.
		int64 frame = 0xffffffffLL - 10 * kRate;
		int32 changes = 0;
		const double given = Feed(&tempo, bpm, 32, 1.0, &frame, &changes);
		printf("%.0f BPM, +-1 ms jitter: %+.4f %% after 32 beats, %d changes\n", bpm,
			(given - bpm) / bpm * 100, (int)changes);
		EXPECT_NEAR(given, bpm, 0.001 * bpm) << bpm << " BPM";
		// Jitter alone moves the tempo now and then at most, not on every clock.
		EXPECT_LE(changes, 32 * 24 / 10) << bpm << " BPM";
		int32 steady = 0;
		double exact = Feed(&tempo, bpm, 8, 0.0, &frame, &steady);
		EXPECT_TRUE(steady == 0 || std::abs(exact - bpm) <= 0.001 * bpm) << bpm;
	}
}

TEST(MidiClockTempoTest, HoldsTempoTo20To999AndStartsAfreshAfterAGap)
{
	MidiClockTempo tempo(kRate);
	int64 frame = 0;
	int32 changes = 0;
	EXPECT_DOUBLE_EQ(Feed(&tempo, 1000, 4, 0, &frame, &changes), 999);
	// Stopped mid-beat, then on at 100 BPM: the fast clocks before the gap count no more.
	frame += kRate;
	const double after = Feed(&tempo, 100, 4, 0, &frame, &changes);
	EXPECT_NEAR(after, 100, 0.1);
	// Fewer than a window of clocks gives nothing.
	MidiClockTempo fresh(kRate);
	int64 start = 0;
	MidiClockTempo* once = &fresh;
	double value;
	const int32 window = MidiClockTempo::kWindow;
	for (int32 k = 0; k < window - 1; k++)
		EXPECT_FALSE(once->Clock((uint32)(start + k * 1000), &value));
	EXPECT_TRUE(once->Clock((uint32)((window - 1) * 1000), &value));
	EXPECT_NEAR(value, 60.0 * kRate / (1000 * 24), 1e-9);
	// 20 BPM and slower: held at 20 (a clock every 6,000 frames here is exactly 20 BPM).
	MidiClockTempo slow(kRate);
	bool gave = false;
	for (int32 k = 0; k < window; k++)
		gave = slow.Clock((uint32)(k * 6000), &value);
	ASSERT_TRUE(gave);
	EXPECT_NEAR(value, 20, 1e-9);
}

}  // namespace
