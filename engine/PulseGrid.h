// Where the pulses of the micro-pulse clock fall: pulse n after the anchor is due at
// anchor + n x period, in the sound stream's own time (SoundClock.h), so that a due time maps
// to one exact frame and every sound of a pulse is stamped with it.
//
// The free-running clock anchors the grid when it starts, when the period changes, and when a
// pulse falls behind by more than the latency margin; another time source (a shared beat
// timeline, a transport) drives the same grid by anchoring it where that source puts pulses.
//
// Threads: the micro-pulse thread's own; no locks.
#pragma once

#include <SupportDefs.h>

class PulseGrid {
public:
	// The next pulse is due at `anchor`, the ones after it every `period`.
	void Anchor(bigtime_t anchor, bigtime_t period)
	{
		fAnchor = anchor;
		fPeriod = period;
		fIndex = 0;
	}

	// The due time of the pulse about to go out, `now` being the stream time. A pulse more
	// than `margin` behind its place would sound late: the grid is anchored afresh at `now`, so
	// the clock slows (as it does for a sound thread that holds a pulse too long) instead of
	// catching up in a burst.
	bigtime_t Place(bigtime_t now, bigtime_t margin)
	{
		if (now - Due() > margin)
			Anchor(now, fPeriod);
		return Due();
	}

	// On to the next pulse, `period` after the one that went out. A new period anchors the
	// grid at that next pulse.
	void Advance(bigtime_t period)
	{
		if (period != fPeriod)
			Anchor(Due() + period, period);
		else
			fIndex++;
	}

	bigtime_t Due() const { return fAnchor + fIndex * fPeriod; }
	bigtime_t AnchorTime() const { return fAnchor; }
	bigtime_t Period() const { return fPeriod; }
	// Pulses since the anchor.
	int64 Index() const { return fIndex; }

private:
	bigtime_t fAnchor = 0;
	bigtime_t fPeriod = 0;
	int64 fIndex = 0;
};
