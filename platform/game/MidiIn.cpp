#include "MidiIn.h"

#include <atomic>
#include <cerrno>

#include <semaphore.h>

#include "LockFreeQueue.h"
#include "audio/alsa_seq/AlsaSeqInput.h"

namespace {

// A reader woken as soon as a cycle queued something needs a few dozen cells; this holds some
// 0.4 s of a flood of 10,000 events a second. What does not fit is dropped, never waited for.
LockFreeQueue<MidiInEvent, 4096> sEvents;
std::atomic<int64> sDropped{0};

// Posted once for every batch that queued something, so that the reader sleeps while no MIDI
// comes in at all (a controller that is not connected costs no wake-ups).
struct WakeSemaphore {
	WakeSemaphore() { sem_init(&semaphore, 0, 0); }
	~WakeSemaphore() { sem_destroy(&semaphore); }
	sem_t semaphore;
};
WakeSemaphore sWake;

}  // namespace

KLAPO_NONBLOCKING void midi_in_push(const MidiInEvent& event)
{
	if (!sEvents.Push(event))
		sDropped.fetch_add(1, std::memory_order_relaxed);
}

KLAPO_TRUSTED_CALLS_BEGIN
// sem_post is async-signal-safe: an atomic increment, and a futex wake only when the reader
// sleeps. It never blocks or allocates.
KLAPO_NONBLOCKING void midi_in_wake()
{
	sem_post(&sWake.semaphore);
}
KLAPO_TRUSTED_CALLS_END

void midi_in_wait()
{
	while (sem_wait(&sWake.semaphore) != 0 && errno == EINTR) {
	}
}

bool midi_in_pop(MidiInEvent* event)
{
	return sEvents.Pop(*event);
}

int64 midi_in_dropped()
{
	return sDropped.load(std::memory_order_relaxed);
}

bool midi_in_open_sequencer(int32 rate)
{
	return alsa_seq_input_start(rate);
}

void midi_in_close_sequencer()
{
	alsa_seq_input_stop();
}
