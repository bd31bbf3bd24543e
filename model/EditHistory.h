// Undo and redo of the instrument's content: curves, hit flags, mute, loop points, the five
// option values and the sound of each track.
//
// An editor opens an edit before it changes anything (Begin snapshots the tracks it may touch)
// and commits it afterwards; Commit compares the tracks with the snapshot and records one step
// that holds only what changed: per track and field the old values of the range of steps from
// the first to the last difference, and each differing scalar. A stroke over ten steps costs
// ten floats and ten hit flags, not whole arrays.
//
// Undo and redo swap a step's stored values with the track's: what was there comes back bit for
// bit, and the step then holds what redo puts back. Each value is written whole, as every edit
// writes it, and the loop points with their one packed write, so the sound thread never sees a
// loop that is half old and half new.
//
// Memory: at most kMaxSteps steps (undo and redo together) and kMaxBytes bytes of steps; the
// oldest undo steps go first. The largest possible step (every array of all eight tracks) is
// about 140 KB, so the bound always holds at least 200 steps of any kind. An open edit keeps
// its snapshot (TrackContent, about 17 KB per track) with its editor, outside the bound.
//
// An edit with merge key 0 (a stroke, a key in a track view) ends a run of merged edits, as
// EndMerge does, so a run of presses on a slider never reaches over another edit.
//
// Every step carries a tag, the one SetTag gave when its edit began (the scene the edit was
// made in); edits of different tags never merge. A change to something beside the tracks (the
// scene list) is a step of its own that its owner undoes and redoes (HistoryExtra). A tempo
// change is a step of its own too: the micropulse period before and after it, which the
// history only keeps; the caller sets the period an undo or redo reports.
//
// Threads: any thread; one short lock guards the steps. Undo and Redo refuse while any edit is
// open, so an editor's changes are never mixed into a step being undone.
#pragma once

#include <SupportDefs.h>

#include <cstddef>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Track.h"

// The recorded fields of a track, in the order a step stores them.
enum HistoryField : uint8 {
	FIELD_HITS,
	FIELD_EVENTS,
	FIELD_PAN,
	FIELD_GAIN,
	FIELD_FREQ,
	FIELD_MUTED,
	FIELD_LUMPINESS,
	FIELD_FREQ_RANGE,
	FIELD_SPEED,
	FIELD_TRACK_GAIN,
	FIELD_GLISS_TIME,
	FIELD_LOOP,  // loopLeft | loopRight << 16, written as one packed value
	FIELD_COUNT
};

static constexpr uint32 kAllTracks = (1u << kTrackCount) - 1;

// The recorded content of one track as raw bits (floats by their bit patterns).
struct TrackContent {
	uint8 hits[kStepCapacity];
	uint32 curves[4][kStepCapacity];
	uint32 scalars[FIELD_COUNT - FIELD_MUTED];
};

// One editor's open edit: the snapshot taken by Begin and the sound changes noted since.
class TrackEdit {
public:
	bool IsOpen() const { return fOpen; }

private:
	friend class EditHistory;
	struct Sound {
		int32 track;
		std::string before;
		std::string after;
	};
	bool fOpen = false;
	uint32 fTag = 0;
	uint32 fTracks = 0;
	uint64 fMergeKey = 0;
	uint64 fGeneration = 0;  // the history's generation at Begin
	std::vector<TrackContent> fBefore;  // one per track in fTracks, in track order
	std::vector<Sound> fSounds;
};

// A step beside the tracks' content, kept and undone by the history for its owner. Swap puts
// back what the step replaced and keeps what it took away, so the next Swap redoes it. It runs
// under the history's lock: it must not call the history.
class HistoryExtra {
public:
	virtual ~HistoryExtra() = default;
	virtual void Swap() = 0;
	virtual size_t Bytes() const = 0;
	// Whether the step changes the scenes (their list or the current one), or only what lies
	// beside them (the song chain).
	virtual bool ChangesScenes() const { return true; }
};

// Which kind of step an undo or redo moved.
enum class HistoryStep : uint8 {
	kTracks,  // track content only
	kScenes,  // a HistoryExtra step that changes the scenes, or the step was in another scene
	kChain,   // a HistoryExtra step of something beside the scenes (the song chain)
	kTempo,   // a tempo change: `period` is the one to set
};

// What an undo or redo changed, for the caller to show.
struct HistoryResult {
	uint32 tracks = 0;  // bit t: track t's content changed
	HistoryStep kind = HistoryStep::kTracks;
	int64 period = -1;  // with kTempo: the micropulse period, in microseconds
	struct Sound {
		int32 track;
		std::string path;  // the sound file track `track` should now hold; empty: none
	};
	std::vector<Sound> sounds;
};

class EditHistory {
public:
	static constexpr int32 kMaxSteps = 1000;
	static constexpr size_t kMaxBytes = 32u << 20;

	explicit EditHistory(Track* tracks, int32 maxSteps = kMaxSteps, size_t maxBytes = kMaxBytes);

	// Editor threads. Snapshots the tracks of `trackMask` (bit t: track t). An edit that is
	// still open is committed first. Edits with the same non-zero merge key that follow each
	// other make one step until EndMerge (one slider drag is one step).
	void Begin(TrackEdit* edit, uint32 trackMask, uint64 mergeKey = 0);
	// The sound of a track changed within the open edit (paths; empty: no sound).
	void NoteSound(TrackEdit* edit, int32 track, const std::string& before,
		const std::string& after);
	// Records what changed since Begin as one step; true when there was anything. Clears the
	// redo steps when it records.
	bool Commit(TrackEdit* edit);
	// The next edit starts a step of its own even when its merge key matches.
	void EndMerge();
	// Records `extra` as one step (its change already made); clears the redo steps.
	void Record(std::unique_ptr<HistoryExtra> extra);
	// Records a tempo change from period `before` to `after` (already made) as one step;
	// clears the redo steps. Changes with the same non-zero merge key that follow each other
	// make one step, which goes when it ends where it began. Nothing when the two are equal.
	void RecordTempo(int64 before, int64 after, uint64 mergeKey = 0);
	// The tag of the edits begun from now on (never locks). 0: none.
	void SetTag(uint32 tag) { fTag.store(tag, std::memory_order_relaxed); }
	// The tag of the step Undo or Redo would move next; 0 when none or it has no tag.
	uint32 UndoTag();
	uint32 RedoTag();
	// A new history (a session opened, or a fresh one): every step goes. An edit still open
	// records nothing when committed, since its snapshot is of the content that was replaced.
	void Clear();

	// Any thread. False (and nothing changes) when there is no step or an edit is open.
	bool Undo(HistoryResult* result);
	bool Redo(HistoryResult* result);

	int32 UndoSteps();
	int32 RedoSteps();
	// Bytes held by all steps, as counted against kMaxBytes.
	size_t Bytes();

private:
	struct Change {
		uint8 track;
		uint8 field;
		uint16 first;
		std::vector<uint8> bytes;  // the other values of steps first.., 1 or 4 bytes each
	};
	struct Step {
		std::vector<Change> changes;
		std::vector<TrackEdit::Sound> sounds;
		std::shared_ptr<HistoryExtra> extra;
		int64 tempoBefore = -1;  // a tempo step's periods; -1: not a tempo step
		int64 tempoAfter = -1;
		uint64 mergeKey = 0;
		uint32 tag = 0;
		size_t bytes = 0;
	};

	void Diff(const TrackContent& before, int32 track, std::vector<Change>* changes) const;
	void Merge(Step* into, std::vector<Change>& changes) const;
	bool IsNoOp(const Step& step) const;
	void Swap(Change* change);
	static size_t CostOf(const Step& step);
	void Account(Step* step);
	void Trim();
	bool Move(std::deque<Step>* from, std::deque<Step>* to, bool undo, HistoryResult* result);

	Track* fTracks;
	const int32 fMaxSteps;
	const size_t fMaxBytes;

	std::mutex fLock;
	std::deque<Step> fUndo;  // newest at the back
	std::deque<Step> fRedo;  // next redo at the back
	size_t fBytes = 0;
	int32 fOpenEdits = 0;
	uint64 fGeneration = 0;  // counts Clear calls
	bool fMerging = false;  // the newest undo step may take in an edit with its merge key
	std::atomic<uint32> fTag{0};
};

// Reads the recorded content of a track (any thread; field by field).
void CaptureContent(const Track& track, TrackContent* content);
// Writes recorded content back into a track, field by field, the loop points in one packed
// write (any thread; it never locks or allocates).
void ApplyContent(const TrackContent& content, Track* track);
