// The tempo of an incoming MIDI clock (24 to the quarter), from the frames its clocks arrived
// at. The estimate is the least-squares slope over the last two beats of clocks (49 clock
// times): a sender's jitter of +-1 ms leaves it within about 0.04 % at 174 BPM (one beat would
// leave 0.12 % there). The first estimate comes once two beats have arrived. A new tempo
// is given when it differs from the one last given by more than 0.1 %, or by more than 0.02 %
// once two beats have passed since that one, so that the jitter that remains does not move the
// pulse grid on every clock, and the tempo still settles on the sender's. A gap of more than a quarter of a
// second (a clock that stopped) starts the window afresh; tempos are held to 20-999 BPM.
#pragma once

#include <cmath>

#include <SupportDefs.h>

class MidiClockTempo {
public:
	static constexpr double kSlowest = 20;
	static constexpr double kFastest = 999;
	static constexpr int32 kWindow = 49;  // clock times: two beats of intervals

	explicit MidiClockTempo(int32 rate) : fRate(rate > 0 ? rate : 48000) {}

	// A clock arrived at `frame` (the input's frame count, which wraps at 2^32). True when
	// `tempo` is a new tempo to follow.
	bool Clock(uint32 frame, double* tempo)
	{
		if (fCount > 0) {
			const uint32 step = frame - fLastFrame;
			if (step > (uint32)(fRate / 4))
				fCount = 0;  // stopped and started again: nothing before the gap counts
			else
				fUnwrapped += step;
		}
		if (fCount == 0)
			fUnwrapped = 0;
		fLastFrame = frame;
		fTimes[fNext] = fUnwrapped;
		fNext = (fNext + 1) % kWindow;
		if (fCount < kWindow)
			fCount++;
		if (fCount < kWindow)
			return false;
		const double framesPerClock = Slope();
		if (!(framesPerClock > 0))
			return false;
		double estimate = 60.0 * fRate / (framesPerClock * 24);
		estimate = estimate < kSlowest ? kSlowest : (estimate > kFastest ? kFastest : estimate);
		// Within 0.1 %: only once a whole window has passed since the last change, and then
		// beyond 0.02 %, so that a tempo given while the window still held an older tempo
		// settles on the fit of the new one alone.
		fSinceGiven++;
		const double off = fGiven > 0 ? std::abs(estimate - fGiven) / fGiven : 1;
		if (off <= 0.001 && (fSinceGiven < kWindow || off <= 0.0002))
			return false;
		fGiven = estimate;
		fSinceGiven = 0;
		*tempo = estimate;
		return true;
	}

	// A MIDI start or stop: the next clocks start a window of their own.
	void Reset() { fCount = 0; }

private:
	// Frames per clock: the least-squares slope of the window's times over their indices.
	double Slope() const
	{
		const int32 oldest = fNext;  // the window is full: the next cell is the oldest
		const double base = (double)fTimes[oldest];
		double sumX = 0, sumY = 0, sumXX = 0, sumXY = 0;
		for (int32 i = 0; i < kWindow; i++) {
			const double y = (double)fTimes[(oldest + i) % kWindow] - base;
			sumX += i;
			sumY += y;
			sumXX += (double)i * i;
			sumXY += i * y;
		}
		const double n = kWindow;
		return (n * sumXY - sumX * sumY) / (n * sumXX - sumX * sumX);
	}

	int32 fRate;
	int64 fTimes[kWindow] = {};
	int32 fNext = 0;
	int32 fCount = 0;
	uint32 fLastFrame = 0;
	int64 fUnwrapped = 0;
	double fGiven = 0;
	int32 fSinceGiven = 0;  // clocks since the last tempo given
};
