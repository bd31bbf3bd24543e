// Everything a session holds, as plain values: what the musician made on the eight tracks, the
// micropulse period and the active track. A file is read into one of these and checked whole
// before anything of it reaches the live track store.
#pragma once

#include <SupportDefs.h>

#include <string>

#include "Track.h"

struct TrackState {
	TrackState();

	std::string sound;  // absolute path of the sound file; empty: no sound
	float events[kStepCount];
	float pan[kStepCount];
	float gain[kStepCount];
	float freq[kStepCount];
	uint8 hits[kStepCount];  // 0 or 1
	int16 loopLeft;
	int16 loopRight;
	float speed;
	float position;
	int16 lumpiness;
	float freqRange;
	float glissTime;
	float trackGain;
	bool muted;
	bool zoomed;
	int16 midiNote;  // the track's MIDI note, 0 to 127; -1: the drum its sound's name says
};

struct SessionState {
	// The start-up state of the instrument: every track at its defaults, no sounds.
	SessionState();

	int64 microPulsePeriod;  // microseconds
	int16 activeTrack;
	bool wholeSteps = false;  // every step of a loop lasts exactly 1/speed pulses
	TrackState tracks[kTrackCount];
};

// Limits a session must keep: the ranges the instrument's own controls produce.
static constexpr int64 kMaxMicroPulsePeriod = 1000000;
static constexpr float kMaxFreqRange = 10000.0f;
static constexpr float kMaxGlissTime = 1000000.0f;

// Equal bit for bit, every field.
bool SameSession(const SessionState& a, const SessionState& b);
// Equal in what the musician made: every field but the playheads and the active track, which
// move without being edits.
bool SameContent(const SessionState& a, const SessionState& b);

// Any thread (the store is read field by field). Copies the store's saved fields; the sound
// paths, zoom flags, period and active track are the caller's to fill in.
void CaptureTracks(const Track (&tracks)[kTrackCount], SessionState* state);
// Writes one track's saved fields into the store, steps beyond the row at their start-up values
// and lastStep reset, so the track is examined afresh at its playhead.
void ApplyTrack(const TrackState& state, Track* track);
