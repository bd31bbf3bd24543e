// Whole-step loops: one track's playhead when every step of its loop lasts exactly 1/speed
// pulses, so that a loop of N steps takes N/speed pulses and keeps the bar. (The default advance
// gives the loop's last step a single pulse at speeds below 1: 2N-1 pulses at 0.5.)
//
// The playhead keeps its place in the loop as a whole number of steps x kSpeedUnits, and adds
// the speed in the same units each pulse: no rounding adds up however long it plays, and the
// fraction of a step left at the wrap carries into the next round. Speeds are taken to the
// nearest 1/kSpeedUnits, which holds every value of the speed slider (hundredths) exactly.
//
// A playhead moved from outside (a sync, a session, a loop point) is taken up from where it
// stands; one outside its loop moves by the default rule until it is back inside.
// Sound thread only (under the player's pulse lock).
#pragma once

#include <SupportDefs.h>

#include "Track.h"

class WholeStepPlayhead {
public:
	static constexpr int64 kSpeedUnits = 100 << 16;

	// The position after one pulse from `position`.
	KLAPO_NONBLOCKING float Advance(float position, float speed, LoopSpan loop);
	// Next Advance takes the playhead up afresh from the position it is given.
	void Forget() { fTaken = false; }

private:
	bool fTaken = false;
	float fWritten = 0;  // the position the last Advance gave
	int16 fLeft = 0;     // the left loop point fPlace counts from
	int64 fPlace = 0;    // steps past fLeft, x kSpeedUnits
};

// The default advance: the speed added, or back by the loop's length once past its right point.
KLAPO_NONBLOCKING float default_advance(float position, float speed, LoopSpan loop);
