// The song: the eight tracks and what belongs with them while the program edits them: the copy
// buffers the track views share, the scratch buffer of a sideways flip, the edit history, the
// sound file of each track and the source of the hit lists' chance.
//
// The application owns one for the whole run; the track views, the windows and the player take
// it by reference. Threads: the tracks as Track.h says; the buffers and the draws are the main
// window's (the track views'); the history any thread (EditHistory.h); soundPaths the
// application's.
#pragma once

#include <SupportDefs.h>

#include <string>

#include "EditHistory.h"
#include "HitDraws.h"
#include "Track.h"

class Song {
public:
	// Every track at its defaults, the buffers all 0, and the draws seeded from the clock, so
	// that every run makes new patterns.
	Song();
	explicit Song(uint32 seed);
	Song(const Song&) = delete;
	Song& operator=(const Song&) = delete;

	// Where hit lists take their chance from: the song's own draws, or those put in by
	// UseDraws (null: the song's own again). Main window thread.
	HitDraws& Draws() { return fDraws != nullptr ? *fDraws : fOwnDraws; }
	void UseDraws(HitDraws* draws) { fDraws = draws; }

	Track tracks[kTrackCount];
	float flipBuffer[kStepCapacity] = {};
	float copyCurve[kStepCapacity] = {};
	uint8 copyHits[kStepCapacity] = {};
	// Undo and redo of the tracks' content.
	EditHistory history{tracks};
	// The sound file each track holds (absolute path; empty: none).
	std::string soundPaths[kTrackCount];
	// Whole-step loops: every step of a loop lasts exactly 1/speed pulses (engine's
	// WholeStepPlayhead). Off: the default advance. Any thread.
	Relaxed<bool> wholeSteps{false};

private:
	SeededHitDraws fOwnDraws;
	HitDraws* fDraws = nullptr;
};
