// MIDI in through the game-sound device: the device's callback parses what its input port got
// this cycle and queues each message with when it arrived, then wakes the thread that takes
// them. Devices without MIDI in (all but JACK's "midi_in" port, and the ALSA sequencer's port
// beside the SDL device) queue nothing.
#pragma once

#include <SupportDefs.h>

#include "MidiParser.h"

struct MidiInEvent {
	MidiMessage message;
	// The event's frame on the server's clock: its cycle's first frame (the cycle's frame
	// time less the cycle's own frames) plus its offset into the cycle.
	uint32 frame = 0;
	// The same moment on the device's clock (audio_clock_now), for a stamp (StreamTimeAt).
	bigtime_t when = 0;
};

// Audio callback (or an input's own thread). Queues the event; when the queue is full it is
// dropped and counted.
KLAPO_NONBLOCKING void midi_in_push(const MidiInEvent& event);
// Audio callback, once after a batch of pushes that queued something; and whoever stops the
// reader. Wakes the reader's midi_in_wait.
KLAPO_NONBLOCKING void midi_in_wake();
// The reader's thread, once it took everything queued: sleeps until the next midi_in_wake
// (at once when one came since the last wait).
void midi_in_wait();
// Any thread except the audio callback. The oldest queued event; false when none is.
bool midi_in_pop(MidiInEvent* event);
// Any thread. Events dropped so far because the queue was full.
int64 midi_in_dropped();

// Application thread, beside the SDL device: the ALSA sequencer's port "klapo:midi_in" fills
// the queue from now on (frames counted at `rate`). False, said in one line "midi in: no ALSA
// sequencer", where the machine has none.
bool midi_in_open_sequencer(int32 rate);
// Application thread. Closes that port; nothing when it is not open.
void midi_in_close_sequencer();
