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

// The tempo a period stands for with `pulsesPerBeat` pulses to a beat; 0 for period 0 (no
// tempo) or a count below one.
inline double tempo_of_pulse_period(bigtime_t period, int32 pulsesPerBeat)
{
	if (period <= 0 || pulsesPerBeat < 1)
		return 0;
	return 60000000.0 / ((double)period * pulsesPerBeat);
}

// The period nearest to `tempo` (BPM, above 0) with `pulsesPerBeat` pulses to a beat.
inline bigtime_t pulse_period_of_tempo(double tempo, int32 pulsesPerBeat)
{
	return (bigtime_t)std::llround(60000000.0 / (tempo * (pulsesPerBeat < 1 ? 1 : pulsesPerBeat)));
}

// The tempi a user may set: those Link shares.
static constexpr double kLowestTempo = 20;
static constexpr double kHighestTempo = 999;
