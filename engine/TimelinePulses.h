// Which pulse of a beat timeline goes out next and when its sound must leave the device. Pulse
// n falls on beat n / P; the grid follows the timeline's tempo changes and jumps by asking it
// afresh, before every pulse, for the first pulse due after the one that went out, so a pulse
// never moves off its beat and no rounding adds up.
//
// A jump of the timeline (a heal after a partition, a join, a tempo from another peer) moves
// the beats under the clock: the next pulse is then the first one on the new timeline more
// than half a pulse after the last one heard, so the clock neither waits for the old count nor
// sounds a pulse twice; the pulses around a jump are between half a pulse and a pulse and a
// half apart.
//
// Bar lock for a clock that was already playing (a join, a peer that moved the bar): once asked
// to, the first pulse of the timeline's next bar lines every playhead up on its loop's left
// point, as a start on the bar does. When a jump skips the bar's own pulse, the first pulse of
// a bar after the ask lines up instead, the pulses since its bar ahead.
//
// Threads: the micro-pulse thread's own; no locks.
#pragma once

#include <cmath>

#include <SupportDefs.h>

#include "BeatTimeline.h"

class TimelinePulses {
public:
	// Playback starts (`onStartBeat`: on the timeline's start beat) or the timeline takes over
	// a running clock whose last pulse is unknown (on its next pulse it can make).
	void Restart(bool onStartBeat)
	{
		fChosen = false;
		fOnStartBeat = onStartBeat;
		fHeard = false;
	}

	// The timeline takes over a running clock whose last pulse's sound left at `lastLeaves`:
	// on with the first pulse of the timeline more than half a pulse after it.
	void Join(bigtime_t lastLeaves)
	{
		Restart(false);
		fHeard = true;
		fLastLeaves = lastLeaves;
		LineUpAtNextBar();
	}

	// The playheads line up at the timeline's next bar (see above).
	void LineUpAtNextBar()
	{
		fLineUpAsked = true;
		fLineUpBarKnown = false;
	}

	// For the pulse asked for last, on bars of `perBar` pulses: -1, or the pulses since its
	// bar when it is the pulse the playheads line up on (then the ask is done).
	int64 LineUp(int64 perBar)
	{
		if (!fLineUpAsked || perBar < 1)
			return -1;
		const int64 since = ((fNext % perBar) + perBar) % perBar;
		const int64 bar = (fNext - since) / perBar;
		if (since != 0 && (!fLineUpBarKnown || bar == fLineUpBar)) {
			// Still in the bar the ask came in.
			fLineUpBar = bar;
			fLineUpBarKnown = true;
			return -1;
		}
		fLineUpAsked = false;
		return since;
	}

	// When the next pulse's sound leaves the device, `now` being the time, `lead` how long
	// before its stamp a pulse goes out and `latency` how long after its stamp its sound
	// leaves. A pulse whose stamp is behind `now` sounds late but keeps its place; once it is
	// a whole `period` behind, the clock goes on with the first pulse it can still make.
	bigtime_t Next(BeatTimeline& timeline, int32 pulsesPerBeat, bigtime_t now, bigtime_t lead,
		bigtime_t latency, bigtime_t period)
	{
		const bigtime_t earliest = now + lead + latency;
		if (!fChosen || pulsesPerBeat != fPulsesPerBeat) {
			fPulsesPerBeat = pulsesPerBeat;
			fChosen = true;
			if (fOnStartBeat) {
				fNext = (int64)std::llround(timeline.StartBeat(earliest, period)
					* pulsesPerBeat);
			} else if (!fHeard)
				fNext = FirstAfter(timeline, earliest);
		}
		// Until the start beat's pulse is out, the start keeps it; after that the timeline
		// says which pulse follows the last one heard.
		if (fHeard)
			fNext = FirstClearOf(timeline, fLastLeaves);
		bigtime_t when = TimeOf(timeline, fNext);
		if (when - latency < now - period) {
			fNext = FirstAfter(timeline, earliest);
			when = TimeOf(timeline, fNext);
		}
		return when;
	}

	// The timeline's number of the pulse asked for last (pulse n falls on beat n / P).
	int64 NextPulse() const { return fNext; }

	// Whether the pulse asked for last is the first of a start on the timeline's start beat.
	bool StartsPlayback() const { return fChosen && fOnStartBeat; }

	// The pulse asked for last went out; its sound leaves at `leaves`.
	void Advance(bigtime_t leaves)
	{
		fHeard = true;
		fLastLeaves = leaves;
		fOnStartBeat = false;
		fNext++;
	}

private:
	int64 FirstAfter(BeatTimeline& timeline, bigtime_t when) const
	{
		// A pulse within a microsecond of `when` counts as at it.
		return (int64)std::ceil(timeline.BeatAt(when - 1) * fPulsesPerBeat);
	}
	// The first pulse more than half a pulse after `last`.
	int64 FirstClearOf(BeatTimeline& timeline, bigtime_t last) const
	{
		int64 pulse = (int64)std::floor(timeline.BeatAt(last) * fPulsesPerBeat) + 1;
		for (int i = 0; i < 2; i++) {
			const bigtime_t at = TimeOf(timeline, pulse);
			const bigtime_t spacing = TimeOf(timeline, pulse + 1) - at;
			if (2 * (at - last) > spacing)
				break;
			pulse++;
		}
		return pulse;
	}
	bigtime_t TimeOf(BeatTimeline& timeline, int64 pulse) const
	{
		return timeline.TimeAtBeat((double)pulse / fPulsesPerBeat);
	}

	bool fChosen = false;
	bool fOnStartBeat = true;
	bool fLineUpAsked = false;
	bool fLineUpBarKnown = false;  // fLineUpBar is the bar of the first pulse after the ask
	int64 fLineUpBar = 0;
	bool fHeard = false;
	bigtime_t fLastLeaves = 0;
	int32 fPulsesPerBeat = 4;
	int64 fNext = 0;
};
