#include "OfflineOutput.h"

#include <cstdlib>

#include "AudioOutput.h"
#include "audio/offline/OfflineAudio.h"

void use_offline_sound_device(int32 trackOutputs)
{
	// The device table chooses by this name; nothing has read it yet.
	setenv("KLAPO_AUDIO", "offline", 1);
	if (trackOutputs > 0) {
		AudioOutputOptions options = audio_output_options();
		options.trackOutputs = trackOutputs;
		set_audio_output_options(options);
	}
}

status_t render_offline_frames(float* out, int32 frames, float* const* tracks)
{
	return offline_audio_render(out, frames, tracks);
}

int64 offline_frames_rendered()
{
	return offline_audio_frames();
}

int32 take_offline_midi(RenderedMidi* events, int32 capacity)
{
	OfflineMidiEvent taken[64];
	int32 count = 0;
	while (count < capacity) {
		const int32 want = capacity - count < 64 ? capacity - count : 64;
		const int32 got = offline_audio_take_midi(taken, want);
		for (int32 i = 0; i < got; i++) {
			RenderedMidi& event = events[count + i];
			event.frame = taken[i].frame;
			event.size = taken[i].size;
			for (int32 b = 0; b < 3; b++)
				event.bytes[b] = taken[i].bytes[b];
		}
		count += got;
		if (got < want)
			break;
	}
	return count;
}
