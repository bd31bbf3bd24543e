// Song mode: the song chain played entry by entry, each entry's scene for its repeats of its
// bar (a round of the scene's track 0 loop), then the next entry's scene taking over on the bar
// through the scene hand-over (Song::sceneSwitch, taken by the sound thread at the bar's
// pulse), and at the end of a song that does not loop, silence from the bar after its last.
//
// Entries of one scene that follow each other are one run: the scene plays on through them
// without a switch, for the bars of all of them (its playheads are not put back). A looped song
// whose last run and first run share a scene plays them as one run too.
//
// Threads: SongMode is the application's main thread's, or the render's thread's while it
// drives the pulses itself; SongEnd is asked by the sound thread at every pulse.
#pragma once

#include <SupportDefs.h>

#include <atomic>
#include <vector>

#include "EditHistory.h"

class KlapoPlayer;
class Song;

// Where the song ends: the player works no pulse from the first bar once the bars given have
// started in the scene playing (those of its last run), until song mode starts again.
class SongEnd {
public:
	// Main thread. After `bars` bars of the scene now playing (0: never).
	void EndAfter(int64 bars) { fAfterBars.store(bars, std::memory_order_relaxed); }
	void PlayOn()
	{
		fAfterBars.store(0, std::memory_order_relaxed);
		fEnded.store(false, std::memory_order_relaxed);
	}
	// Sound thread, at the start of each pulse: true when the song is over (the pulse is not
	// worked on). `atBar`: the pulse starts a bar; `barsInScene`: the bars the scene playing
	// has started since its first pulse.
	KLAPO_NONBLOCKING bool Over(bool atBar, int64 barsInScene)
	{
		if (fEnded.load(std::memory_order_relaxed))
			return true;
		const int64 after = fAfterBars.load(std::memory_order_relaxed);
		if (after <= 0 || !atBar || barsInScene < after)
			return false;
		fEnded.store(true, std::memory_order_relaxed);
		return true;
	}
	// Any thread.
	bool Ended() const { return fEnded.load(std::memory_order_relaxed); }

private:
	std::atomic<int64> fAfterBars{0};
	std::atomic<bool> fEnded{false};
};

// Pulses from a scene's first pulse (every playhead on its loop's left point) until `bars`
// rounds of its track 0 loop have gone: the next scene's first pulse. At most `most` (a track 0
// that never wraps, speed 0, never ends its bar).
int64 scene_bar_pulses(const TrackContent& track0, bool wholeSteps, int64 bars, int64 most);

class SongMode {
public:
	// The song of `song` from its first entry: that scene goes into the tracks at once, every
	// playhead on its loop's left point, and the next run's scene is staged for its bar. The
	// player is stopped, or this runs between pulses (the player's pulse lock is taken). False,
	// and nothing changes, for an empty chain.
	bool Start(KlapoPlayer* player);
	// Often while playing (the application's cursor tick; a render after every pulse): takes
	// in the switch the sound thread made, if any, and stages the scene after it. True when
	// the entry playing may have changed.
	bool Follow(KlapoPlayer* player);
	// After a Follow that took in a switch (else 0): how many pulses later than its bar (counted as the
	// player's advance of track 0 counts bars, so not with a shared bar) it came, because the
	// next scene was staged only once its bar had gone (an application thread held up for a
	// whole run); 0 when on time.
	int64 LatePulses() const { return fLatePulses; }
	// After the song's end (the player works no pulse): the scene that was current when song
	// mode went on comes back, every playhead on its loop's left point, so that a song played
	// through leaves the session as it found it. False before the end.
	bool Rewind(KlapoPlayer* player);
	// Song mode off: the staged scene is dropped, the scene playing plays on.
	void Leave(KlapoPlayer* player);
	bool IsOn() const { return fOn; }

	// The entry playing now, counted from 0 (-1 off), as far as the pulses worked on show it.
	int32 Entry(KlapoPlayer* player) const;
	// The chain's pulses from its start to its end (one round when it loops), at most `most`.
	static int64 TotalPulses(const Song& song, int64 most);

private:
	struct Run {
		int32 firstEntry;
		int32 scene;
		int64 bars;
		std::vector<int32> repeats;  // of each of its entries
	};
	void Enter(KlapoPlayer* player, int32 run, int64 barsBefore);
	static std::vector<Run> RunsOf(const Song& song);

	bool fOn = false;
	int32 fSceneBefore = 0;  // the current scene when song mode went on
	std::vector<Run> fRuns;
	int32 fRun = 0;
	// Bars the scene playing had played before fRun began (a looped song's last run and
	// first run of one scene play on into each other).
	int64 fBarsBefore = 0;
	// The run the scene playing began with.
	int32 fSceneRun = 0;
	// The run staged to come next, -1 none, and the player's count of scene starts when it
	// was staged.
	int32 fStagedRun = -1;
	uint64 fStartsSeen = 0;
	// What the staged switch is due after: the scene's first pulse, its track 0 and the bars.
	int64 fScenePulse = 0;
	TrackContent fSceneTrack0;
	int64 fStagedBars = 0;
	int64 fLatePulses = 0;
};
