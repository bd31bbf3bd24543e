// Everything a session holds, as plain values: what the musician made on the eight tracks, the
// micropulse period and the active track. A file is read into one of these and checked whole
// before anything of it reaches the live track store.
#pragma once

#include <SupportDefs.h>

#include <string>
#include <vector>

#include "Scenes.h"
#include "Track.h"

class Song;

// Beats to a bar of the Link session: where starts go and where playheads line up.
constexpr int32 kDefaultLinkQuantum = 4;
constexpr int32 kMostLinkQuantum = 16;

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

// One scene of a session: its tracks' content (their playheads, zoom flags and MIDI notes are
// the session's, in SessionState::tracks, and unused here) and, in `sound`, a track's own sound
// in this scene (empty: the session's).
struct SceneState {
	TrackState tracks[kTrackCount];
};

struct SessionState {
	// The start-up state of the instrument: every track at its defaults, no sounds, one scene.
	SessionState();

	int64 microPulsePeriod;  // microseconds
	int16 activeTrack;
	bool wholeSteps = false;  // every step of a loop lasts exactly 1/speed pulses
	int32 linkQuantum = kDefaultLinkQuantum;  // beats to a bar of the Link session
	// The live tracks: the current scene's content, the session's sounds and playheads.
	TrackState tracks[kTrackCount];
	// Every scene, the current one's content the same as `tracks`; empty: one scene, `tracks`
	// (as a version 1 file has it).
	std::vector<SceneState> scenes;
	int16 currentScene = 0;
	std::vector<ChainEntry> chain;
	bool loopsSong = false;
	// What the reader left out or put in range rather than refuse the file, one line each,
	// for the person opening it. Not part of the session.
	std::vector<std::string> notes;

	// Whether the file needs version 2: more than one scene, a chain or a scene's own sound.
	bool HasScenes() const;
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

// Main thread. The song's scenes and chain into `state` (after StoreCurrentScene): nothing
// for a song of one scene without a chain or sounds of its own, so that its session stays a
// version 1 file.
void CaptureScenes(Song& song, SessionState* state);
// Main thread. The state's scenes and chain into the song, as Song::SetScenes takes them; the
// live tracks must hold `state.tracks` already.
void ApplyScenes(const SessionState& state, Song* song);
