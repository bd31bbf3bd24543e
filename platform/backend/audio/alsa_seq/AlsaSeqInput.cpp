#include "AlsaSeqInput.h"

#include <alsa/asoundlib.h>

#include <OS.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <thread>
#include <vector>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "audio/AudioDevice.h"
#include "audio/alsa_seq/AlsaSeqDecoder.h"

namespace {

constexpr const char* kSequencerDevice = "/dev/snd/seq";

struct Input {
	snd_seq_t* seq = nullptr;
	AlsaSeqDecoder* decoder = nullptr;
	int stopFd = -1;  // an eventfd: written once to end the thread
	std::thread thread;
};

Input* sInput = nullptr;

void Close(Input* input)
{
	delete input->decoder;
	if (input->seq != nullptr)
		snd_seq_close(input->seq);
	if (input->stopFd >= 0)
		close(input->stopFd);
	delete input;
}

void Run(Input* input)
{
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
		for (;;) {
			snd_seq_event_t* event = nullptr;
			const int result = snd_seq_event_input(input->seq, &event);
			if (result == -ENOSPC)
				continue;  // the sequencer's buffer overran: what was lost is lost
			if (result == -EAGAIN)
				break;  // nothing more for now
			if (result < 0) {
				// The sequencer went away: no more MIDI in, and no loop on its error.
				fprintf(stderr, "klapo: the ALSA sequencer failed: %s\n", snd_strerror(result));
				return;
			}
			input->decoder->Feed(event, when);
		}
	}
}

// The client and its port; null when the sequencer cannot be used.
Input* Open(int32 rate)
{
	if (access(kSequencerDevice, R_OK | W_OK) != 0)
		return nullptr;
	Input* input = new Input;
	if (snd_seq_open(&input->seq, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK) < 0) {
		input->seq = nullptr;
		Close(input);
		return nullptr;
	}
	snd_seq_set_client_name(input->seq, "klapo");
	const int port = snd_seq_create_simple_port(input->seq, "midi_in",
		SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
		SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
	input->decoder = new AlsaSeqDecoder(rate);
	if (port < 0 || !input->decoder->IsValid()) {
		Close(input);
		return nullptr;
	}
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
