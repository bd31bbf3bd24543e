#include "AlsaSeqDecoder.h"

#include <alsa/asoundlib.h>

#include "MidiIn.h"

namespace {

// A channel message decodes to at most three bytes; SysEx is taken from the event itself.
constexpr long kDecodeBytes = 16;

}  // namespace

AlsaSeqDecoder::AlsaSeqDecoder(int32 rate)
	:
	fRate(rate > 0 ? rate : 48000)
{
	if (snd_midi_event_new(kDecodeBytes, &fDecoder) < 0) {
		fDecoder = nullptr;
		return;
	}
	// Every decoded message with its status byte: running status is the parser's business.
	snd_midi_event_no_status(fDecoder, 1);
}

AlsaSeqDecoder::~AlsaSeqDecoder()
{
	if (fDecoder != nullptr)
		snd_midi_event_free(fDecoder);
}

int32 AlsaSeqDecoder::Feed(const snd_seq_event_t* event, bigtime_t when)
{
	if (fDecoder == nullptr || event == nullptr)
		return 0;
	uint8 decoded[kDecodeBytes];
	const uint8* bytes = decoded;
	long size;
	if (event->type == SND_SEQ_EVENT_SYSEX) {
		// Of any length: the parser skips it, so its bytes need no copy.
		bytes = static_cast<const uint8*>(event->data.ext.ptr);
		size = bytes != nullptr ? (long)event->data.ext.len : 0;
	} else {
		size = snd_midi_event_decode(fDecoder, decoded, kDecodeBytes, event);
	}
	MidiInEvent in;
	in.when = when;
	in.frame = (uint32)(uint64)((double)when * fRate / 1e6);
	int32 queued = 0;
	for (long i = 0; i < size; i++) {
		if (fParser.Feed(bytes[i], &in.message)) {
			midi_in_push(in);
			queued++;
		}
	}
	if (queued > 0)
		midi_in_wake();
	return queued;
}
