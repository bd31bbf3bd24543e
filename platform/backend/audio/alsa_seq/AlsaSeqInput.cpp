#include "AlsaSeqInput.h"

#include <alsa/asoundlib.h>

#include <OS.h>

#include <atomic>
#include <cstdio>
#include <system_error>
#include <thread>
#include <vector>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "audio/AudioDevice.h"
#include "MidiIn.h"
#include "MidiParser.h"

namespace {

constexpr const char* kSequencerDevice = "/dev/snd/seq";
// A channel message decodes to at most three bytes; SysEx is taken from the event itself.
constexpr long kDecodeBytes = 16;

struct Input {
	snd_seq_t* seq = nullptr;
	snd_midi_event_t* decoder = nullptr;
	int stopFd = -1;  // an eventfd: written once to end the thread
	int32 rate = 48000;
	std::thread thread;
};

Input* sInput = nullptr;

void Close(Input* input)
{
	if (input->decoder != nullptr)
		snd_midi_event_free(input->decoder);
	if (input->seq != nullptr)
		snd_seq_close(input->seq);
	if (input->stopFd >= 0)
		close(input->stopFd);
	delete input;
}

// The bytes of one sequencer event, through the one parser of this input.
void Feed(Input* input, MidiParser& parser, const snd_seq_event_t* event, bigtime_t when)
{
	uint8 decoded[kDecodeBytes];
	const uint8* bytes = decoded;
	long size;
	if (event->type == SND_SEQ_EVENT_SYSEX) {
		// Of any length: the parser skips it, so its bytes need no copy.
		bytes = static_cast<const uint8*>(event->data.ext.ptr);
		size = event->data.ext.len;
	} else {
		size = snd_midi_event_decode(input->decoder, decoded, kDecodeBytes, event);
	}
	if (size <= 0 || bytes == nullptr)
		return;  // port subscriptions, announcements: no MIDI
	MidiInEvent in;
	in.when = when;
	in.frame = (uint32)(uint64)((double)when * input->rate / 1e6);
	bool queued = false;
	for (long i = 0; i < size; i++) {
		if (parser.Feed(bytes[i], &in.message)) {
			midi_in_push(in);
			queued = true;
		}
	}
	if (queued)
		midi_in_wake();
}

void Run(Input* input)
{
	MidiParser parser;
	const int count = snd_seq_poll_descriptors_count(input->seq, POLLIN);
	std::vector<pollfd> fds((size_t)count + 1);
	snd_seq_poll_descriptors(input->seq, fds.data(), (unsigned int)count, POLLIN);
	fds[(size_t)count] = pollfd{input->stopFd, POLLIN, 0};
	for (;;) {
		if (poll(fds.data(), fds.size(), -1) < 0) {
			if (errno == EINTR)
				continue;
			return;
		}
		if (fds[(size_t)count].revents != 0)
			return;
		// Stamped on waking: within the thread's wake-up latency of the event's arrival.
		const bigtime_t when = audio_clock_now();
		snd_seq_event_t* event = nullptr;
		int result;
		while ((result = snd_seq_event_input(input->seq, &event)) >= 0 || result == -ENOSPC) {
			if (event != nullptr && result >= 0)
				Feed(input, parser, event, when);
			event = nullptr;
			if (snd_seq_event_input_pending(input->seq, 1) <= 0)
				break;
		}
	}
}

// The client and its port; null when the sequencer cannot be used.
Input* Open(int32 rate)
{
	if (access(kSequencerDevice, R_OK | W_OK) != 0)
		return nullptr;
	Input* input = new Input;
	input->rate = rate > 0 ? rate : 48000;
	if (snd_seq_open(&input->seq, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK) < 0) {
		input->seq = nullptr;
		Close(input);
		return nullptr;
	}
	snd_seq_set_client_name(input->seq, "klapo");
	const int port = snd_seq_create_simple_port(input->seq, "midi_in",
		SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
		SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
	if (port < 0 || snd_midi_event_new(kDecodeBytes, &input->decoder) < 0) {
		input->decoder = nullptr;
		Close(input);
		return nullptr;
	}
	// Every decoded message with its status byte: running status is the parser's business.
	snd_midi_event_no_status(input->decoder, 1);
	input->stopFd = eventfd(0, EFD_CLOEXEC);
	if (input->stopFd < 0) {
		Close(input);
		return nullptr;
	}
	return input;
}

}  // namespace

bool alsa_seq_input_start(int32 rate)
{
	if (sInput != nullptr)
		return true;
	Input* input = Open(rate);
	if (input != nullptr) {
		try {
			input->thread = std::thread(Run, input);
			pthread_setname_np(input->thread.native_handle(), "klapo alsa seq");
		} catch (const std::system_error&) {
			Close(input);
			input = nullptr;
		}
	}
	if (input == nullptr) {
		printf("midi in: no ALSA sequencer\n");
		fflush(stdout);
		return false;
	}
	sInput = input;
	return true;
}

void alsa_seq_input_stop()
{
	if (sInput == nullptr)
		return;
	const uint64 one = 1;
	if (write(sInput->stopFd, &one, sizeof one) != (ssize_t)sizeof one)
		perror("klapo: alsa seq stop");
	sInput->thread.join();
	Close(sInput);
	sInput = nullptr;
}
