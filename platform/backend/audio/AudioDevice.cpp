#include "AudioDevice.h"

#include <cstdio>

#include <OS.h>

#include "BackendTable.h"

namespace {

// The first is the default. One line per back end.
const BackendEntry<AudioDevice> kAudioBackends[] = {
	{"sdl", "the desktop's sound output through SDL2", create_sdl_audio_device},
	{"offline", "no device: tests pull the sound with offline_audio_render", create_offline_audio_device},
	{"null", "no device: silence paced by the clock", create_null_audio_device},
};

}  // namespace

bigtime_t audio_clock_now()
{
	return system_time();
}

void check_audio_device_choice()
{
	choose_backend("KLAPO_AUDIO", kAudioBackends);
}

AudioDevice* open_audio_device(int32 rate, int32 maxFrames, AudioRenderHook hook, void* cookie)
{
	AudioDevice* device = choose_backend("KLAPO_AUDIO", kAudioBackends).create();

	if (device->Open(rate, maxFrames, hook, cookie) != B_OK) {
		delete device;
		printf("no audio device, playing silently\n");
		fflush(stdout);
		device = create_null_audio_device();
		device->Open(rate, maxFrames, hook, cookie);
	}
	return device;
}
