// The program's sound device as a render target: no sound card, frames made only when asked
// for, against a clock that moves exactly with them. A render to a file plays through the same
// mixer and voices as the instrument does live.
#pragma once

#include <SupportDefs.h>

// Main thread, before the first sound is made (the device opens with the first one). With
// `trackOutputs`, the device has that many track outputs (at most 16), which the voices given
// one (BSimpleGameSound::SetTrackOutput) sound on alone, besides the mix.
void use_offline_sound_device(int32 trackOutputs = 0);
// The thread that renders. `frames` stereo frames into `out`, in device buffers, and with
// `tracks` the same frames of each track output into tracks[i] (before the mix is clipped);
// B_NO_INIT unless the offline device is the program's device.
status_t render_offline_frames(float* out, int32 frames, float* const* tracks = nullptr);
// Any thread. Frames rendered so far.
int64 offline_frames_rendered();

// One MIDI message the mixer sent to the offline device, at the device frame it falls on.
struct RenderedMidi {
	int64 frame;
	uint8 bytes[3];
	int32 size;
};
// The thread that renders, between renders. The MIDI messages sent since the last call, at most
// `capacity` of them (the rest wait for the next call); how many.
int32 take_offline_midi(RenderedMidi* events, int32 capacity);
