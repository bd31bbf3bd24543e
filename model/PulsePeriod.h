// The period the micro-pulse thread really waits between pulses.
#pragma once

#include <cmath>

#include <SupportDefs.h>

// The slider's range: periods from 0 to one second.
static constexpr bigtime_t kLongestPulsePeriod = 1000000;
// A clock at period 0 would hand pulses to the sound thread as fast as the two threads can
// pass them (a core's worth of switching, and near silence); a millisecond is the shortest
// wait.
static constexpr bigtime_t kShortestPulseWait = 1000;

// The micropulse slider's position (0 to 1) and the period it stands for: the cube of the
// position in seconds.
inline bigtime_t period_of_slider(double position)
{
	return (bigtime_t)(position * position * position * 1000000.0);
}

inline float slider_of_period(bigtime_t period)
{
	return (float)std::cbrt((double)period / 1000000.0);
}

// Any thread. `mPulseSpeed` as stored (any value the platform API let through) clamped to the
// slider's range, then raised to the shortest wait.
inline bigtime_t pulse_wait(int64 mPulseSpeed)
{
	bigtime_t period = mPulseSpeed < 0 ? 0
		: (mPulseSpeed > kLongestPulsePeriod ? kLongestPulsePeriod : mPulseSpeed);
	return period < kShortestPulseWait ? kShortestPulseWait : period;
}
