// Tap tempo: the tempo of a run of taps, from the average time between the last few of them.
// A pause of more than kTapRunGap starts a new run.
#pragma once

#include <SupportDefs.h>

class TapTempo {
public:
	// The most taps averaged over, and the pause after which a tap starts a new run.
	static constexpr int32 kTapsAveraged = 8;
	static constexpr bigtime_t kTapRunGap = 2000000;

	// A tap at `when` (microseconds, not before the last tap). The tempo in BPM of the run so
	// far, or 0 while the run has only this tap.
	double Tap(bigtime_t when);

private:
	bigtime_t fTimes[kTapsAveraged] = {};
	int32 fCount = 0;
};
