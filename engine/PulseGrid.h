// Where the pulses of the micro-pulse clock fall: pulse n after the anchor is due at
// anchor + n x period, in the sound stream's own time (SoundClock.h), so that a due time maps
// to one exact frame and every sound of a pulse is stamped with it.
//
// The free-running clock anchors the grid when it starts, when the period changes, and when a
// pulse falls behind by more than the latency margin and a period; another time source (a shared beat
// timeline, a transport) drives the same grid by anchoring it where that source puts pulses.
//
// Threads: the micro-pulse thread's own; no locks.
#pragma once

#include <SupportDefs.h>

// A pulse goes out at least this long before it is due. Its sounds are stamped with the due
// time, so going early moves nothing; it gives the threads that long, on top of the mixer's
// latency margin, to get a pulse's sounds posted before their frame goes out. Measured with
// bench/pulse_delays on a busy machine: a normal user's pulse reaches the sound thread up to
// 8 ms late in a thousand (12 ms at worst), root's up to 4 ms.
static constexpr bigtime_t kPulseLead = 10000;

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
	// than `margin` behind its place sounds late; once it is a whole period behind as well,
	// the next would be due at once and the clock would catch up in a burst: the grid is then
	// anchored afresh at now + `lead`, so the clock slows (as it does for a sound thread that
	// holds a pulse too long). A pulse less than a period behind keeps its place, and so does
	// every one after it: one late hit rather than all later ones moved.
	bigtime_t Place(bigtime_t now, bigtime_t margin, bigtime_t lead)
	{
		const bigtime_t behind = now - Due();
		if (behind > margin && behind >= fPeriod)
			Anchor(now + lead, fPeriod);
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
