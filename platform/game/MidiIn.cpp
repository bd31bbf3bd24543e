#include "MidiIn.h"

#include <atomic>

#include "LockFreeQueue.h"

namespace {

// A reader that takes the events every millisecond or so needs a few dozen cells; this holds
// some 0.4 s of a flood of 10,000 events a second. What does not fit is dropped, never waited
// for.
LockFreeQueue<MidiInEvent, 4096> sEvents;
std::atomic<int64> sDropped{0};

}  // namespace

KLAPO_NONBLOCKING void midi_in_push(const MidiInEvent& event)
{
	if (!sEvents.Push(event))
		sDropped.fetch_add(1, std::memory_order_relaxed);
}

bool midi_in_pop(MidiInEvent* event)
{
	return sEvents.Pop(*event);
}

int64 midi_in_dropped()
{
	return sDropped.load(std::memory_order_relaxed);
}
