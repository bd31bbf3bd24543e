// Where the pulses fall while they follow a transport (a JACK server's, --jack-transport):
// pulse n of a bar on the transport's frame barStart + n x (frames a pulse), the frames a pulse
// being the master's tempo (or, from a master that gives no bars and beats, the program's own
// period, in bars of a fixed number of beats counted from frame 0).
//
// The bar and the beat the master gives are read where the transport begins to roll or moves
// (a locate): the bar's start is the frame its beat 1 tick 0 fell on, the first pulse is the
// first one at or after the transport's frame, and every playhead starts from its loop's left
// point on that bar (bar lock), as far into its loop as the pulses since the bar's start take
// it. From there on the pulses count on from the frames, not from each cycle's bar and beat
// (which a master may give to a whole tick only, or not move at all); a tempo change goes on
// from the last pulse at the new spacing. A transport frame maps to the sound stream's frame
// through the cycle it was seen in: a locate is a change of that distance.
//
// Threads: the micro-pulse thread's own; no locks, no allocation.
#pragma once

#include <SupportDefs.h>

#include <SoundTransport.h>

#include "Track.h"

class TransportPulses {
public:
	// The transport's latest cycle, `pulsesPerBeat` pulses to a beat, `ownFramesPerPulse` the
	// program's period in frames and `beatsPerBar` its bar, for a master without bars and
	// beats. True when the pulses take a new place (the transport began to roll, or moved while
	// rolling): PulsesIntoBar() then says how far into its bar the next pulse is.
	bool Follow(const SoundTransport& cycle, int32 pulsesPerBeat, double ownFramesPerPulse,
		int32 beatsPerBar);

	// Whether the transport rolls (as of the last Follow), so that pulses fall.
	bool Rolling() const { return fPlaced; }
	// The sound stream's frame the next pulse falls on.
	int64 NextStreamFrame() const;
	// Pulses from the bar's start to the next pulse, right after a new place.
	int64 PulsesIntoBar() const;
	// Whether the next pulse starts a bar (where a queued scene comes in).
	bool NextStartsBar() const { return fNext % fBarPulses == 0; }
	double FramesPerPulse() const { return fFramesPerPulse; }
	// The next pulse went out.
	void Advance();

private:
	void Place(const SoundTransport& cycle, int64 offset, int32 pulsesPerBeat,
		int32 beatsPerBar);
	double FrameOf(int64 pulse) const;

	bool fPlaced = false;
	bool fSent = false;
	// The transport's frame less the stream's, for the whole roll.
	int64 fOffset = 0;
	double fFramesPerPulse = 1;
	// The pulses lie on fOriginFrame + (n - fOriginPulse) x fFramesPerPulse, transport frames,
	// n counted from the start of the bar the roll began in.
	double fOriginFrame = 0;
	int64 fOriginPulse = 0;
	int64 fNext = 0;
	int64 fBarPulses = 16;
};

// Any thread. Where a playhead stands `pulses` pulses after its loop's left point, advanced as
// the player advances it (whole steps or the default rule).
float playhead_after_pulses(LoopSpan loop, float speed, bool wholeSteps, int64 pulses);
