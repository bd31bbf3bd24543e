// Tap tempo: the average of the last taps, and a new run after a pause.
#include <gtest/gtest.h>

#include "TapTempo.h"

namespace {

TEST(TapTempoTest, AveragesTheRunAndStartsAfreshAfterAPause)
{
	TapTempo taps;
	EXPECT_EQ(taps.Tap(10000000), 0);
	EXPECT_DOUBLE_EQ(taps.Tap(10500000), 120.0);
	// Uneven taps: 0.5 s then 0.7 s average to 0.6 s, 100 BPM.
	EXPECT_DOUBLE_EQ(taps.Tap(11200000), 100.0);
	// More than two seconds after the last tap: a new run, which has no tempo yet.
	EXPECT_EQ(taps.Tap(13200001), 0);
	EXPECT_DOUBLE_EQ(taps.Tap(13600001), 150.0);
	// Exactly two seconds still belongs to the run.
	EXPECT_DOUBLE_EQ(taps.Tap(15600001), 60000000.0 / 1200000.0);
}

TEST(TapTempoTest, OnlyTheLastTapsCount)
{
	TapTempo taps;
	bigtime_t when = 0;
	// Slow taps first, then enough quick ones that the slow intervals drop out.
	for (int32 i = 0; i < 3; i++, when += 1000000)
		taps.Tap(when);
	double tempo = 0;
	for (int32 i = 0; i < TapTempo::kTapsAveraged; i++, when += 250000)
		tempo = taps.Tap(when);
	EXPECT_DOUBLE_EQ(tempo, 240.0);
	// A tap earlier than the last (a clock going back) starts a new run instead of a
	// negative interval.
	EXPECT_EQ(taps.Tap(when - 5000000), 0);
}

}  // namespace
