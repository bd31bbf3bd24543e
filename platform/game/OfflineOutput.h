// A sound device as a render target: no sound card, frames made only when asked for, against a
// clock that moves exactly with them. A render to a file plays through the same kind of mixer
// and voices as the instrument does live, but its own: an OfflineOutput is a mixer over an
// offline device of its own, so a render and live playback never share a queue or a clock.
#pragma once

#include <SupportDefs.h>

class GameMixer;
class OfflineAudioDevice;

// One MIDI message the mixer sent to the offline device, at the device frame it falls on.
struct RenderedMidi {
	int64 frame;
	uint8 bytes[3];
	int32 size;
};

class OfflineOutput {
public:
	// Any thread. A mixer of its own over a new offline device; with `trackOutputs`, the device
	// has that many track outputs (at most 16), which the voices given one
	// (BSimpleGameSound::SetTrackOutput) sound on alone, besides the mix.
	explicit OfflineOutput(int32 trackOutputs = 0);
	// Once every sound made for its mixer is gone (a player over it is deleted first).
	~OfflineOutput();
	OfflineOutput(const OfflineOutput&) = delete;
	OfflineOutput& operator=(const OfflineOutput&) = delete;

	// Any thread except the audio callback. The program's own mixer when its device is the
	// offline one (use_offline_sound_device), else null. Never destroyed.
	static OfflineOutput* Program();

	GameMixer& Mixer() { return *fMixer; }
	// The thread that renders (one at a time). `frames` stereo frames into `out`, in device
	// buffers, and with `tracks` the same frames of each track output into tracks[i] (before
	// the mix is clipped); frees the voices the mixer has let go of.
	status_t Render(float* out, int32 frames, float* const* tracks = nullptr);
	// Any thread. Frames rendered so far.
	int64 FramesRendered() const;
	// The thread that renders, between renders. The MIDI messages sent since the last call, at
	// most `capacity` of them (the rest wait for the next call); how many.
	int32 TakeMidi(RenderedMidi* events, int32 capacity);

private:
	OfflineOutput(GameMixer* mixer, OfflineAudioDevice* device, bool owned);

	GameMixer* fMixer;
	OfflineAudioDevice* fDevice;  // the mixer's
	bool fOwned;
};

// Main thread, before the first sound is made (the device opens with the first one). The
// program's own device becomes an offline one (for tests that play through GameMixer::Default),
// with `trackOutputs` as above.
void use_offline_sound_device(int32 trackOutputs = 0);

// The thread that renders the program's own offline device (OfflineOutput::Program): its
// Render, FramesRendered and TakeMidi. B_NO_INIT, 0 and 0 when the program's device is another.
status_t render_offline_frames(float* out, int32 frames, float* const* tracks = nullptr);
int64 offline_frames_rendered();
int32 take_offline_midi(RenderedMidi* events, int32 capacity);
