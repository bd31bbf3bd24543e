// The hand-over of a scene from the main thread to the sound thread, which puts it in place
// of the live tracks between two pulses: on a bar, or on the next pulse at once.
//
// The main thread stages a copy of the scene (Queue); the sound thread, at each pulse, asks
// whether it is due (TakeAt) and if so keeps the live tracks' content as the outgoing scene
// and writes the staged one in. The main thread then collects the outgoing content for the
// scene list (Collect). One atomic state says who owns the two buffers: the sound thread never
// waits and never allocates; the main thread waits only while a take is under way (one copy
// of the tracks).
//
// Threads: Queue, Cancel, Collect and the getters on one thread (the application's main
// thread); TakeAt on the sound thread.
#pragma once

#include <SupportDefs.h>

#include <atomic>

#include "Scenes.h"

class SceneSwitch {
public:
	// Stages `scene` (index `to` in the scene list, coming after `from`) to take over at the
	// first bar once `afterBars` bars of the current scene have started (1: the next bar), or
	// at the next pulse with `atOnce`. Replaces a staged scene not yet taken. False (nothing
	// staged) while a taken switch waits to be collected: Collect first.
	bool Queue(const Scene& scene, int32 from, int32 to, int32 afterBars, bool atOnce);
	// Unstages the staged scene, unless the sound thread has taken it already.
	void Cancel();
	// The index of the staged scene, or -1.
	int32 Queued() const;
	// No take under way or waiting to be collected.
	bool Settled() const;
	// After a take: the outgoing content into `outgoing` (its sounds and id left as they
	// are), with the indices the switch went from and to; the switch is then done. False when
	// no take waits.
	bool Collect(Scene* outgoing, int32* from, int32* to);

	// Sound thread, between two pulses. `atBar`: the pulse about to be worked on starts a bar;
	// `barsStarted`: bars started since the current scene did (this one included). When the
	// staged scene was due it now holds the live tracks (ApplyScene) and its index is
	// returned; else -1.
	int32 TakeAt(Track (&tracks)[kTrackCount], bool atBar, int64 barsStarted);

private:
	enum : int32 { kIdle, kStaged, kTaking, kTaken };
	std::atomic<int32> fState{kIdle};
	// Written by the main thread while idle, read by the sound thread while staged or taking.
	Scene fStaged;
	int32 fFrom = 0;
	int32 fTo = 0;
	// Bars to wait for; 0: at once. Atomic, as the sound thread looks before it takes.
	std::atomic<int64> fAfterBars{1};
	// Written by the sound thread while taking, read by the main thread once taken.
	TrackContent fOutgoing[kTrackCount];
};
