// The song's chain edits: an ordered list of (scene, repeats) entries, changed by the song
// keys. Pure functions over the list; each says whether it changed anything, so that a key
// which does nothing (a repeat past the largest, a move off the end) records no undo step.
//
// The selected entry is the one the keys act on; every function that can move or remove
// entries keeps it on a valid index (or 0 for an empty chain).
#pragma once

#include <SupportDefs.h>

#include <memory>
#include <string>
#include <vector>

#include "EditHistory.h"

#include "Scenes.h"

using SongChain = std::vector<ChainEntry>;

namespace song_chain {

// `scene` once, after the selected entry (at the end when the chain is empty or the selection
// is its last); the new entry becomes the selected one. False when the chain is full.
bool Append(SongChain* chain, int32* selected, int32 scene);
// The selected entry's repeats by `delta`, held within 1 and kMaxRepeats.
bool ChangeRepeats(SongChain* chain, int32 selected, int32 delta);
// Removes the selected entry; the selection stays on the entry that took its place (or the
// new last one).
bool Remove(SongChain* chain, int32* selected);
// The selected entry one place earlier (delta -1) or later (+1); the selection goes with it.
bool Move(SongChain* chain, int32* selected, int32 delta);
// Selects the entry `delta` places away, held within the chain.
bool Select(const SongChain& chain, int32* selected, int32 delta);

// An undo step of a chain edit (EditHistory::Record, once the edit is made): `before` and
// `loopsBefore` are what the chain and its loop flag were; undo and redo trade them with the
// live ones, which outlive the history.
std::unique_ptr<HistoryExtra> ChainStep(SongChain* chain, bool* loops, SongChain before,
	bool loopsBefore);

// Scene numbers from 1 as the title and the diagnostics say them: "1 1 2x4 3".
std::string Describe(const SongChain& chain);

}  // namespace song_chain
