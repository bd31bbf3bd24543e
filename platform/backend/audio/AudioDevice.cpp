#include "AudioDevice.h"

#include <cstdio>
#include <cstdlib>

#include <OS.h>

#include "BackendTable.h"

namespace {

// Set by open_audio_device before the table makes a device.
AudioDeviceOptions sOptions;

AudioDevice* create_jack_from_table()
{
	return create_jack_audio_device(sOptions, &create_null_audio_device);
}

AudioDevice* create_offline_from_table()
{
	return create_offline_audio_device(sOptions);
}

// The first is the default when no JACK server runs. One line per back end.
const BackendEntry<AudioDevice> kAudioBackends[] = {
	{"sdl", "the desktop's sound output through SDL2", create_sdl_audio_device},
	{"jack", "a JACK client \"klapo\" (chosen on its own when a JACK server runs)", create_jack_from_table},
	{"offline", "no device: tests pull the sound with offline_audio_render", create_offline_from_table},
	{"null", "no device: silence paced by the clock", create_null_audio_device},
};

}  // namespace

KLAPO_NONBLOCKING bigtime_t audio_clock_now()
{
	return system_time();
}

void check_audio_device_choice()
{
	choose_backend("KLAPO_AUDIO", kAudioBackends);
}

AudioDevice* open_audio_device(int32 rate, int32 maxFrames, AudioRenderHook hook, void* cookie,
	const AudioDeviceOptions& options)
{
	sOptions = options;
	const char* choice = getenv("KLAPO_AUDIO");
	const bool automatic = choice == nullptr || choice[0] == '\0';
	const BackendEntry<AudioDevice>& chosen = choose_backend("KLAPO_AUDIO", kAudioBackends);
	// Unset, a running JACK server is where the sound is meant to go; without one, SDL.
	AudioDevice* device = automatic ? create_jack_from_table() : chosen.create();
	status_t status = device->Open(rate, maxFrames, hook, cookie);
	// A JACK server that runs but does not answer: the device stays, since its call to the
	// server may still return, and the next back end plays. Said once, with why.
	const bool unanswered = status == B_TIMED_OUT;
	if (unanswered) {
		printf("jack server not answering, %s%s\n", automatic ? "using " : "playing silently",
			automatic ? chosen.name : "");
		fflush(stdout);
	} else if (status != B_OK) {
		delete device;
	}
	if (status != B_OK && automatic) {
		device = chosen.create();
		status = device->Open(rate, maxFrames, hook, cookie);
		if (status != B_OK)
			delete device;
	}
	if (status != B_OK) {
		if (!unanswered || automatic) {
			printf("no audio device, playing silently\n");
			fflush(stdout);
		}
		device = create_null_audio_device();
		device->Open(rate, maxFrames, hook, cookie);
	}
	return device;
}
