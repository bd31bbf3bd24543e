// The ALSA sequencer's events back into MIDI bytes, through one MidiParser, into the MIDI input
// queue (MidiIn.h): the parsing stays the parser's, whichever way the bytes came.
#pragma once

#include <SupportDefs.h>

#include "MidiParser.h"

typedef struct snd_seq_event snd_seq_event_t;
typedef struct snd_midi_event snd_midi_event_t;

class AlsaSeqDecoder {
public:
	// `rate`: frames a second, for the events' frames (their time on the device's clock in
	// frames).
	explicit AlsaSeqDecoder(int32 rate);
	~AlsaSeqDecoder();
	AlsaSeqDecoder(const AlsaSeqDecoder&) = delete;
	AlsaSeqDecoder& operator=(const AlsaSeqDecoder&) = delete;

	// False when the decoder could not be made.
	bool IsValid() const { return fDecoder != nullptr; }

	// The reading thread. Queues the messages of `event`, received at `when` on the device's
	// clock; SysEx of any length is skipped by the parser, events that carry no MIDI (port
	// subscriptions, announcements) give nothing. The number of messages queued.
	int32 Feed(const snd_seq_event_t* event, bigtime_t when);

private:
	snd_midi_event_t* fDecoder = nullptr;
	MidiParser fParser;
	int32 fRate;
};
