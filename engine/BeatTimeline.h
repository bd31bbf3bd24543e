// A beat timeline shared with other programs (a Link session) that the pulses fall on: pulse n
// on beat n / P (P pulses to the beat). Times are on the sound device's clock (system_time()).
//
// Threads: the micro-pulse thread calls it; the object outlives every player that uses it.
#pragma once

#include <SupportDefs.h>

class BeatTimeline {
public:
	virtual ~BeatTimeline() {}

	// The beat at `when`, and when `beat` falls.
	virtual double BeatAt(bigtime_t when) = 0;
	virtual bigtime_t TimeAtBeat(double beat) = 0;
	// The beat playback starts on when it cannot start before `earliest`: the next bar (the
	// session's quantum) at or after it, and not before a start the session agreed on.
	virtual double StartBeat(bigtime_t earliest) = 0;
};
