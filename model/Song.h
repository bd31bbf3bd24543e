// The song: the eight tracks and what belongs with them while the program edits them: the copy
// buffers the track views share, the scratch buffer of a sideways flip, the edit history, the
// sound file of each track, the source of the hit lists' chance, and the scenes with the song
// chain (Scenes.h says how they are used).
//
// The application owns one for the whole run; the track views, the windows and the player take
// it by reference. Threads: the tracks as Track.h says; the buffers and the draws are the main
// window's (the track views'); the history any thread (EditHistory.h); soundPaths, the scenes
// and the chain the application's main thread, but sceneSwitch as SceneSwitch.h says.
#pragma once

#include <SupportDefs.h>

#include <string>
#include <vector>

#include "EditHistory.h"
#include "HitDraws.h"
#include "SceneSwitch.h"
#include "Scenes.h"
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

	// The scenes (1 to kMaxScenes); scenes[currentScene] is stale while it is current: the
	// live tracks hold it.
	std::vector<Scene> scenes;
	int32 currentScene = 0;
	// The song: its entries in order, and whether it plays round.
	std::vector<ChainEntry> chain;
	bool loopsSong = false;
	// The hand-over of a scene to the sound thread while playing.
	SceneSwitch sceneSwitch;

	int32 SceneCount() const { return (int32)scenes.size(); }
	// The live tracks into scenes[currentScene] (after collecting a switch the sound thread
	// made).
	void StoreCurrentScene();
	// A switch the sound thread made goes into the scene list: the outgoing content into its
	// scene, the current index to the new one. True when there was one.
	bool CollectSwitch();
	// At once: the live tracks into the current scene, scene `index`'s content into them,
	// every playhead at its loop's left point (a staged switch is dropped). False for an index
	// out of range. Not while the sound thread runs a pulse (the player's BetweenPulses).
	bool GoToScene(int32 index);
	// A copy of the current scene right after it, which becomes current (the live tracks stay
	// as they are). An undo step. Its index, or -1 when there are kMaxScenes already.
	int32 NewScene();
	// Deletes scene `index` and its chain entries (later ones renumbered). Deleting the current
	// scene makes the one now at its index (or the last) current, its content in the live
	// tracks. An undo step. False for the only scene or an index out of range.
	bool DeleteScene(int32 index);
	// Undo and redo for the whole session: a step made in another scene than the current one
	// first goes back to that scene (at once, as GoToScene), so the undone edit is seen where
	// it was made. False when nothing changed. Not while the sound thread runs a pulse.
	bool Undo(HistoryResult* result);
	bool Redo(HistoryResult* result);
	// Replaces all scenes, the current index and the chain (a session opened), the scenes with
	// new ids; the caller has put the current one's content in the live tracks (with the
	// playheads it keeps). `scenes` must hold 1 to kMaxScenes, `current` be one of them and the
	// entries point at them (a session's reader checks). The history is the caller's to clear.
	void SetScenes(std::vector<Scene> scenes, int32 current, std::vector<ChainEntry> chain,
		bool loops);

private:
	uint32 NewSceneId() { return ++fLastSceneId; }
	// The history tags edits with the current scene's id.
	void Retag() { history.SetTag(scenes[currentScene].id); }
	bool StepHistory(bool redo, HistoryResult* result);
	friend class SceneListChange;

	SeededHitDraws fOwnDraws;
	HitDraws* fDraws = nullptr;
	uint32 fLastSceneId = 0;
};
