#include "OfflineOutput.h"

#include <cstdlib>

#include "audio/offline/OfflineAudio.h"

void use_offline_sound_device()
{
	// The device table chooses by this name; nothing has read it yet.
	setenv("KLAPO_AUDIO", "offline", 1);
}

status_t render_offline_frames(float* out, int32 frames)
{
	return offline_audio_render(out, frames);
}

int64 offline_frames_rendered()
{
	return offline_audio_frames();
}
