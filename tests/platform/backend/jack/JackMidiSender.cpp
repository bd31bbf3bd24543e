#include "JackMidiSender.h"

#include <cstdio>
#include <cstring>

#include <jack/jack.h>
#include <jack/midiport.h>

#include <OS.h>

#include "JackTestServer.h"

namespace jacktest {

JackMidiSender::JackMidiSender() = default;

JackMidiSender::~JackMidiSender()
{
	Close();
}

bool JackMidiSender::Open()
{
	jack_status_t status;
	fClient = jack_client_open("sender", JackNoStartServer, &status);
	if (fClient == nullptr)
		return false;
	fOut = jack_port_register(fClient, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
	if (fOut == nullptr)
		return false;
	jack_set_process_callback(fClient, &JackMidiSender::Process, this);
	return jack_activate(fClient) == 0;
}

bool JackMidiSender::Connect(const char* port)
{
	const bigtime_t limit = system_time() + 20000000;
	while (jack_port_by_name(fClient, port) == nullptr) {
		if (system_time() > limit) {
			fprintf(stderr, "no port %s after 20 s\n", port);
			return false;
		}
		snooze(5000);
	}
	return jack_connect(fClient, jack_port_name(fOut), port) == 0;
}

void JackMidiSender::Set(int32 index, int64 frame, const uint8* bytes, int32 size)
{
	Message& message = fMessages[index];
	message.frame = frame;
	message.size = size;
	memcpy(message.bytes, bytes, (size_t)size);
}

void JackMidiSender::Arm(int32 count)
{
	fSent.store(0);
	fArmed.store(count, std::memory_order_release);
}

int64 JackMidiSender::SampleNow() const
{
	return sample_of_frame_time(jack_time_to_frames(fClient, jack_get_time()),
		jack_get_buffer_size(fClient));
}

void JackMidiSender::Close()
{
	if (fClient == nullptr)
		return;
	jack_deactivate(fClient);
	jack_client_close(fClient);
	fClient = nullptr;
}

int JackMidiSender::Process(uint32 frames, void* arg)
{
	JackMidiSender* self = static_cast<JackMidiSender*>(arg);
	void* out = jack_port_get_buffer(self->fOut, frames);
	jack_midi_clear_buffer(out);
	const int64 cycle = sample_of_frame_time(jack_last_frame_time(self->fClient), frames);
	const int32 armed = self->fArmed.load(std::memory_order_acquire);
	int32 sent = self->fSent.load(std::memory_order_relaxed);
	// Events of a cycle go out in frame order: the messages are set in that order.
	while (sent < armed && self->fMessages[sent].frame < cycle + (int64)frames) {
		const Message& message = self->fMessages[sent];
		const int64 at = message.frame < cycle ? cycle : message.frame;
		if (jack_midi_event_write(out, (jack_nframes_t)(at - cycle), message.bytes,
				(size_t)message.size) != 0)
			break;
		self->fSentAt[sent] = at;
		sent++;
	}
	self->fSent.store(sent, std::memory_order_release);
	const double spacing = self->fClockSpacing.load();
	if (spacing <= 0) {
		self->fNextClock = -1;
	} else {
		if (self->fNextClock < 0)
			self->fNextClock = (double)cycle;
		while (self->fNextClock < (double)(cycle + (int64)frames)) {
			const int64 at = (int64)self->fNextClock;
			const uint8 tick = 0xf8;
			if (at >= cycle)
				jack_midi_event_write(out, (jack_nframes_t)(at - cycle), &tick, 1);
			self->fNextClock += spacing;
		}
	}
	const int32 flood = self->fFlood.load();
	const uint8 clock = 0xf8;
	for (int32 i = 0; i < flood; i++) {
		const uint8* bytes = &clock;
		size_t size = 1;
		if (!self->fFloodEvents.empty()) {
			const std::vector<uint8>& event =
				self->fFloodEvents[self->fNextFloodEvent++ % self->fFloodEvents.size()];
			bytes = event.data();
			size = event.size();
		}
		if (jack_midi_event_write(out, (jack_nframes_t)(i * (int32)frames / flood), bytes, size)
				== 0)
			self->fFlooded.fetch_add(1);
	}
	return 0;
}

}  // namespace jacktest
