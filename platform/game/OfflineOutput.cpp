#include "OfflineOutput.h"

#include <cstdlib>
#include <mutex>

#include "AudioOutput.h"
#include "GameMixer.h"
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

namespace {

OfflineAudioDevice* new_device(int32 trackOutputs)
{
	AudioDeviceOptions options;
	options.connectPorts = false;
	options.trackOutputs = trackOutputs;
	return new OfflineAudioDevice(options);
}

}  // namespace

OfflineOutput::OfflineOutput(int32 trackOutputs)
	:
	fMixer(nullptr),
	fDevice(new_device(trackOutputs)),
	fOwned(true)
{
	// An offline device always opens, so the mixer keeps it.
	fMixer = new GameMixer(fDevice);
}

OfflineOutput::OfflineOutput(GameMixer* mixer, OfflineAudioDevice* device, bool owned)
	:
	fMixer(mixer),
	fDevice(device),
	fOwned(owned)
{
}

OfflineOutput::~OfflineOutput()
{
	if (fOwned)
		delete fMixer;
}

OfflineOutput* OfflineOutput::Program()
{
	static OfflineOutput* sProgram = nullptr;
	static std::once_flag sOnce;
	std::call_once(sOnce, [] {
		GameMixer* mixer = GameMixer::Default();
		if (auto* device = dynamic_cast<OfflineAudioDevice*>(mixer->Device()))
			sProgram = new OfflineOutput(mixer, device, false);
	});
	return sProgram;
}

status_t OfflineOutput::Render(float* out, int32 frames, float* const* tracks)
{
	const status_t status = fDevice->Render(out, frames, tracks);
	fMixer->Collect();
	return status;
}

int64 OfflineOutput::FramesRendered() const
{
	return fDevice->Frames();
}

int32 OfflineOutput::TakeMidi(RenderedMidi* events, int32 capacity)
{
	OfflineMidiEvent taken[64];
	int32 count = 0;
	while (count < capacity) {
		const int32 want = capacity - count < 64 ? capacity - count : 64;
		const int32 got = fDevice->TakeMidi(taken, want);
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

status_t render_offline_frames(float* out, int32 frames, float* const* tracks)
{
	OfflineOutput* program = OfflineOutput::Program();
	return program != nullptr ? program->Render(out, frames, tracks) : B_NO_INIT;
}

int64 offline_frames_rendered()
{
	OfflineOutput* program = OfflineOutput::Program();
	return program != nullptr ? program->FramesRendered() : 0;
}

int32 take_offline_midi(RenderedMidi* events, int32 capacity)
{
	OfflineOutput* program = OfflineOutput::Program();
	return program != nullptr ? program->TakeMidi(events, capacity) : 0;
}
