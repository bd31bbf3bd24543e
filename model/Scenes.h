// Scenes: several patterns in one session, and the song chain that orders them.
//
// A Scene holds everything the session keeps per track (curves, hits, mute, loop points and
// the five options with the speed: one TrackContent per track) and, per track, an optional
// sound of the scene's own (empty: the track keeps the session's sound, Song::soundPaths).
//
// How to use it (the application's main thread, unless said otherwise):
// - Song::scenes holds 1 to kMaxScenes scenes and Song::currentScene is the one being edited
//   and played. The live tracks (Song::tracks) are the current scene: its entry in
//   Song::scenes is stale while it is current. Song::StoreCurrentScene() brings it up to date
//   (do so before saving or reading the scenes).
// - Song::GoToScene(i) switches at once: the live tracks go into the old scene, the new one's
//   content comes in, every playhead at its loop's left point. While playing, switch through
//   the player (KlapoPlayer::QueueScene): it takes over on the bar, on the sound thread, by way
//   of Song::sceneSwitch (SceneSwitch.h); Song::CollectSwitch() then catches the scene list up.
// - Song::NewScene() and Song::DeleteScene(i) are undo steps of Song::history; each track edit
//   is tagged with the id of the scene it was made in (Scene::id), and Song::Undo/Redo go back
//   to that scene first.
// - Song::chain is the song: (scene index, repeats) entries in order; Song::loopsSong plays
//   it round. Deleting a scene drops its entries and renumbers the later ones.
#pragma once

#include <SupportDefs.h>

#include <string>
#include <vector>

#include "EditHistory.h"
#include "Track.h"

static constexpr int32 kMaxScenes = 16;
// A chain entry plays its scene at least once and at most this many times in a row.
static constexpr int32 kMaxRepeats = 999;
static constexpr int32 kMaxChainEntries = 256;

struct Scene {
	TrackContent tracks[kTrackCount];
	// A sound of the scene's own for each track (absolute path); empty: the session's.
	std::string sounds[kTrackCount];
	// Unique within the session while it runs (not saved): what undo steps name the scene by.
	uint32 id = 0;
};

struct ChainEntry {
	int32 scene = 0;    // index into Song::scenes
	int32 repeats = 1;  // 1 to kMaxRepeats bars of the scene's track 0 loop
	bool operator==(const ChainEntry&) const = default;
};

// The content of tracks at their start-up state (a fresh scene).
void DefaultScene(Scene* scene);
// Copies the live tracks' content into the scene (its sounds and id stay).
void CaptureScene(const Track (&tracks)[kTrackCount], Scene* scene);
// Writes the scene's content into the live tracks and puts every playhead at its loop's left
// point, its step to be played afresh. Any thread; never locks or allocates.
void ApplyScene(const Scene& scene, Track (&tracks)[kTrackCount]);
// Equal in content (tracks bit for bit and sounds; the ids are not compared).
bool SameScene(const Scene& a, const Scene& b);
