#include "AudioDevice.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <OS.h>

bigtime_t audio_clock_now()
{
	return system_time();
}

AudioDevice* open_audio_device(int32 rate, int32 maxFrames, AudioRenderHook hook, void* cookie)
{
	const char* choice = getenv("KLAPO_AUDIO");
	AudioDevice* device = nullptr;
	if (choice != nullptr && strcmp(choice, "offline") == 0)
		device = create_offline_audio_device();
	else if (choice != nullptr && strcmp(choice, "null") == 0)
		device = create_null_audio_device();
	else
		device = create_sdl_audio_device();

	if (device->Open(rate, maxFrames, hook, cookie) != B_OK) {
		delete device;
		printf("no audio device, playing silently\n");
		fflush(stdout);
		device = create_null_audio_device();
		device->Open(rate, maxFrames, hook, cookie);
	}
	return device;
}
