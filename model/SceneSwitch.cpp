#include "SceneSwitch.h"

#include <algorithm>
#include <thread>

bool SceneSwitch::Queue(const Scene& scene, int32 from, int32 to, int32 afterBars,
	bool atOnce)
{
	for (;;) {
		int32 state = fState.load(std::memory_order_acquire);
		if (state == kTaken)
			return false;
		if (state == kIdle)
			break;
		if (state == kStaged
			&& fState.compare_exchange_strong(state, kIdle, std::memory_order_acq_rel))
			break;
		// The sound thread is writing the tracks: one copy, then it is done.
		std::this_thread::yield();
	}
	for (int32 t = 0; t < kTrackCount; t++)
		fStaged.tracks[t] = scene.tracks[t];
	fFrom = from;
	fTo = to;
	fAfterBars.store(atOnce ? 0 : std::max<int32>(afterBars, 1), std::memory_order_relaxed);
	fState.store(kStaged, std::memory_order_release);
	return true;
}

void SceneSwitch::Cancel()
{
	for (;;) {
		int32 state = fState.load(std::memory_order_acquire);
		if (state == kIdle || state == kTaken)
			return;
		if (state == kStaged
			&& fState.compare_exchange_strong(state, kIdle, std::memory_order_acq_rel))
			return;
		std::this_thread::yield();
	}
}

int32 SceneSwitch::Queued() const
{
	return fState.load(std::memory_order_acquire) == kStaged ? fTo : -1;
}

bool SceneSwitch::Settled() const
{
	const int32 state = fState.load(std::memory_order_acquire);
	return state == kIdle || state == kStaged;
}

bool SceneSwitch::Collect(Scene* outgoing, int32* from, int32* to)
{
	if (fState.load(std::memory_order_acquire) != kTaken)
		return false;
	for (int32 t = 0; t < kTrackCount; t++)
		outgoing->tracks[t] = fOutgoing[t];
	*from = fFrom;
	*to = fTo;
	fState.store(kIdle, std::memory_order_release);
	return true;
}

int32 SceneSwitch::TakeAt(Track (&tracks)[kTrackCount], bool atBar, int64 barsStarted)
{
	const auto due = [&] {
		const int64 after = fAfterBars.load(std::memory_order_relaxed);
		return after == 0 || (atBar && barsStarted >= after);
	};
	if (fState.load(std::memory_order_acquire) != kStaged || !due())
		return -1;
	int32 staged = kStaged;
	if (!fState.compare_exchange_strong(staged, kTaking, std::memory_order_acq_rel))
		return -1;
	// Staged afresh between the look and the take: what is staged now decides.
	if (!due()) {
		fState.store(kStaged, std::memory_order_release);
		return -1;
	}
	for (int32 t = 0; t < kTrackCount; t++)
		CaptureContent(tracks[t], &fOutgoing[t]);
	ApplyScene(fStaged, tracks);
	const int32 to = fTo;
	fState.store(kTaken, std::memory_order_release);
	return to;
}
