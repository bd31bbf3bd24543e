// Pulses on a transport's frames: where the first falls after a roll or a locate, how far into
// its bar it is, and how the ones after it follow the frames and the master's tempo.
#include <gtest/gtest.h>

#include <vector>

#include "TransportPulses.h"

namespace {

constexpr int32 kRate = 48000;
constexpr double kOwnFrames = 3000;  // the program's own period, for a master without bars

// A rolling cycle at 120 BPM, 4/4, its transport frame and bars and beats as a master gives
// them (whole ticks), `streamFrame` on the sound stream.
SoundTransport rolling(int64 frame, int64 streamFrame, double bpm = 120, bool bbt = true)
{
	SoundTransport cycle;
	cycle.rolling = true;
	cycle.rate = kRate;
	cycle.frame = frame;
	cycle.streamFrame = streamFrame;
	cycle.bbt = bbt;
	if (bbt) {
		cycle.beatsPerMinute = bpm;
		const int64 ticks = (int64)((double)frame * bpm / (60.0 * kRate) * 1920 + 1e-6);
		cycle.bar = (int32)(ticks / (4 * 1920)) + 1;
		cycle.beat = (int32)(ticks / 1920 % 4) + 1;
		cycle.tick = (int32)(ticks % 1920);
	}
	return cycle;
}

// The stream frames of the next `count` pulses.
std::vector<int64> next_frames(TransportPulses& pulses, int32 count)
{
	std::vector<int64> frames;
	for (int32 i = 0; i < count; i++) {
		frames.push_back(pulses.NextStreamFrame());
		pulses.Advance();
	}
	return frames;
}

// A roll: the first pulse at or after the transport's frame, counted from its bar's start
// (beat 1 tick 0, or whole bars of four beats from frame 0 without bars and beats).
TEST(TransportPulsesTest, ARollStartsOnTheFirstPulseAtOrAfterItsFrameInItsBar)
{
	struct Case {
		const char* what;
		SoundTransport cycle;
		int64 intoBar;
		std::vector<int64> frames;  // on the stream
	};
	const Case cases[] = {
		{"the top of the first bar", rolling(0, 1000), 0, {1000, 7000, 13000}},
		{"on a pulse mid-bar", rolling(30000, 500), 5, {500, 6500}},
		{"between pulses", rolling(31000, 500), 6, {5500, 11500}},
		{"in the fourth bar", rolling(3 * 96000 + 12000, 0), 2, {0, 6000}},
		{"the last pulse of a bar, to the frame", rolling(90000, 0), 15, {0, 6000}},
		{"a frame after it: the next bar", rolling(90001, 0), 0, {5999}},
		{"no bars: the program's period, bars of 4 beats", rolling(100000, 0, 0, false), 2,
			{2000, 5000}},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		TransportPulses pulses;
		ASSERT_TRUE(pulses.Follow(c.cycle, 4, kOwnFrames, 4));
		EXPECT_TRUE(pulses.Rolling());
		EXPECT_EQ(pulses.PulsesIntoBar(), c.intoBar);
		// A queued scene comes in on the bar's first pulse.
		EXPECT_EQ(pulses.NextStartsBar(), c.intoBar == 0);
		EXPECT_EQ(next_frames(pulses, (int32)c.frames.size()), c.frames);
		// Sixteen pulses to a bar (four beats of four) from its start.
		next_frames(pulses, (int32)((16 - (c.intoBar + (int64)c.frames.size()) % 16) % 16));
		EXPECT_TRUE(pulses.NextStartsBar());
	}
}

// Rolling on, the pulses keep the frames of the first, whatever bar and beat each cycle gives
// (a master that never moves them included); a locate (the transport's frame no longer moving
// with the stream's) places them afresh; a stop ends them, and the next roll places them.
TEST(TransportPulsesTest, PulsesKeepTheirFramesUntilTheTransportMovesOrStops)
{
	TransportPulses pulses;
	ASSERT_TRUE(pulses.Follow(rolling(0, 0), 4, kOwnFrames, 4));
	EXPECT_EQ(next_frames(pulses, 2), (std::vector<int64>{0, 6000}));
	SoundTransport still = rolling(0, 0);
	still.frame = 8192;
	still.streamFrame = 8192;
	EXPECT_FALSE(pulses.Follow(still, 4, kOwnFrames, 4)) << "bars that never move";
	EXPECT_EQ(next_frames(pulses, 1), (std::vector<int64>{12000}));

	ASSERT_TRUE(pulses.Follow(rolling(30000, 20000), 4, kOwnFrames, 4)) << "a locate";
	EXPECT_EQ(pulses.PulsesIntoBar(), 5);
	EXPECT_EQ(next_frames(pulses, 1), (std::vector<int64>{20000}));

	SoundTransport stopped = rolling(36000, 26000);
	stopped.rolling = false;
	EXPECT_FALSE(pulses.Follow(stopped, 4, kOwnFrames, 4));
	EXPECT_FALSE(pulses.Rolling());
	EXPECT_TRUE(pulses.Follow(rolling(36000, 40000), 4, kOwnFrames, 4)) << "rolling again";
	EXPECT_EQ(next_frames(pulses, 1), (std::vector<int64>{40000}));
}

// A new tempo from the master goes on from the last pulse that went out at the new spacing;
// without bars and beats the program's own period does the same.
TEST(TransportPulsesTest, ANewTempoGoesOnFromTheLastPulse)
{
	TransportPulses pulses;
	ASSERT_TRUE(pulses.Follow(rolling(0, 0), 4, kOwnFrames, 4));
	EXPECT_EQ(next_frames(pulses, 2), (std::vector<int64>{0, 6000}));
	EXPECT_FALSE(pulses.Follow(rolling(8192, 8192, 60), 4, kOwnFrames, 4));
	EXPECT_EQ(next_frames(pulses, 2), (std::vector<int64>{18000, 30000}));

	TransportPulses own;
	ASSERT_TRUE(own.Follow(rolling(0, 0, 0, false), 4, kOwnFrames, 4));
	EXPECT_EQ(next_frames(own, 1), (std::vector<int64>{0}));
	EXPECT_FALSE(own.Follow(rolling(1024, 1024, 0, false), 4, 1500, 4));
	EXPECT_EQ(next_frames(own, 2), (std::vector<int64>{1500, 3000}));
}

// Where the pulses since a bar's start put a playhead: its loop's left point, moved as the
// player moves it (the default rule gives a loop's last step one pulse at speeds below 1).
TEST(TransportPulsesTest, PlayheadsStartFromTheirLoopsLeftPoint)
{
	struct Case {
		int16 left, right;
		float speed;
		bool wholeSteps;
		int64 pulses;
		float position;
	};
	const Case cases[] = {
		{0, 15, 1, false, 5, 5},
		{4, 19, 1, false, 0, 4},
		{0, 3, 0.5f, false, 7, 0},  // 0, 0.5, ..., 3: seven pulses a round
		{0, 3, 0.5f, true, 7, 3.5f},  // eight a round
		{10, 13, 1, false, 6, 12},
	};
	for (const Case& c : cases) {
		LoopSpan loop{c.left, c.right, (int16)(c.right - c.left)};
		EXPECT_FLOAT_EQ(playhead_after_pulses(loop, c.speed, c.wholeSteps, c.pulses), c.position)
			<< c.left << ".." << c.right << " at " << c.speed << " after " << c.pulses;
	}
}

}  // namespace
