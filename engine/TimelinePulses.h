// Which pulse of a beat timeline goes out next and when its sound must leave the device. Pulse
// n falls on beat n / P; the grid follows the timeline's tempo changes by asking it afresh for
// every pulse's time, so a pulse never moves off its beat and no rounding adds up.
//
// Threads: the micro-pulse thread's own; no locks.
#pragma once

#include <cmath>

#include <SupportDefs.h>

#include "BeatTimeline.h"

class TimelinePulses {
public:
	// Playback starts (`onStartBeat`: on the timeline's start beat) or the timeline takes over
	// a running clock (on its next pulse): the next pulse is chosen afresh.
	void Restart(bool onStartBeat)
	{
		fChosen = false;
		fOnStartBeat = onStartBeat;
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
			if (fOnStartBeat)
				fNext = (int64)std::llround(timeline.StartBeat(earliest) * pulsesPerBeat);
			else
				fNext = FirstAfter(timeline, earliest);
			fOnStartBeat = false;
		}
		bigtime_t when = TimeOf(timeline, fNext);
		if (when - latency < now - period) {
			fNext = FirstAfter(timeline, earliest);
			when = TimeOf(timeline, fNext);
		}
		return when;
	}

	// On to the pulse after the one that went out.
	void Advance() { fNext++; }

private:
	int64 FirstAfter(BeatTimeline& timeline, bigtime_t when) const
	{
		// A pulse within a microsecond of `when` counts as at it.
		return (int64)std::ceil(timeline.BeatAt(when - 1) * fPulsesPerBeat);
	}
	bigtime_t TimeOf(BeatTimeline& timeline, int64 pulse) const
	{
		return timeline.TimeAtBeat((double)pulse / fPulsesPerBeat);
	}

	bool fChosen = false;
	bool fOnStartBeat = true;
	int32 fPulsesPerBeat = 4;
	int64 fNext = 0;
};
