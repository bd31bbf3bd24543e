// A beat timeline shared with other programs (a Link session) that the pulses fall on: pulse n
// on beat n / P (P pulses to the beat). Times are on the sound device's clock (system_time()).
// The timeline may jump (a session found or healed after a partition moves its beats): the
// pulses ask it afresh for every pulse and follow it.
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
	// session's quantum) at or after it, and not before a start the session agreed on. While
	// the session plays, a bar of its start in progress that fell at most `late` before
	// `earliest` is joined on that bar rather than a bar later.
	virtual double StartBeat(bigtime_t earliest, bigtime_t late) = 0;
	// Beats to the session's bar; beat 0 starts one.
	virtual double Quantum() { return 4; }
};
