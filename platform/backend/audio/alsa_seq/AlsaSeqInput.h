// MIDI in beside the SDL sound device: an ALSA sequencer client "klapo" with the input port
// "midi_in", which the person subscribes a controller to (aconnect). A thread of its own waits
// for the sequencer's events, turns each back into MIDI bytes, parses them (MidiParser.h) and
// queues the messages into the same queue JACK's midi_in fills (MidiIn.h), each stamped with
// the moment that thread received it.
#pragma once

#include <SupportDefs.h>

// Application thread. Opens the client and starts its thread; `rate` (frames a second) counts
// the stamps' frames. False, having printed "midi in: no ALSA sequencer" once on standard
// output, where the machine has no sequencer (no /dev/snd/seq) or it cannot be opened; the
// program then goes on without MIDI in. True at once when it is open already.
bool alsa_seq_input_start(int32 rate);
// Application thread. Ends the thread and closes the client; nothing when it is not open.
void alsa_seq_input_stop();
