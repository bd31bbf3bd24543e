#include "audio/offline/OfflineAudio.h"

#include <cstring>

#include "GameMixer.h"

namespace {

// The virtual clock starts at one second, so that no time a test computes is negative.
constexpr bigtime_t kClockStart = 1000000;

// The program's mixer's device, when it is an offline one (opening it if need be).
OfflineAudioDevice* program_device()
{
	return dynamic_cast<OfflineAudioDevice*>(GameMixer::Default()->Device());
}

}  // namespace

OfflineAudioDevice::OfflineAudioDevice(const AudioDeviceOptions& options)
	:
	fOptions(options),
	fStampTime(kClockStart)
{
}

status_t OfflineAudioDevice::Open(int32 rate, int32 maxFrames, AudioRenderHook hook,
	void* cookie)
{
	const int32 tracks = fOptions.trackOutputs < 0 ? 0
		: (fOptions.trackOutputs < kOfflineTrackOutputs ? fOptions.trackOutputs
			: kOfflineTrackOutputs);
	for (int32 t = 0; t < tracks; t++) {
		fTrackFrames[t].assign((size_t)maxFrames * 2, 0.0f);
		fTrackBuffers[t] = fTrackFrames[t].data();
	}
	fTrackCount.store(tracks);
	fRate.store(rate);
	fBufferFrames.store(maxFrames);
	fCookie = cookie;
	fHook.store(hook);
	return B_OK;
}

bigtime_t OfflineAudioDevice::TimeOfFrame(int64 frame) const
{
	return kClockStart + (bigtime_t)((double)frame * 1e6 / fRate.load() + 0.5);
}

// Inside the render hook: kept with the frame it falls on, for the owner to read.
KLAPO_NONBLOCKING void OfflineAudioDevice::WriteMidi(int32 offset, const uint8* bytes,
	int32 size)
{
	const int32 count = fMidiCount.load(std::memory_order_relaxed);
	if (count >= kMidiCapacity || size < 1 || size > 3)
		return;
	OfflineMidiEvent& event = fMidi[count];
	event.frame = fFrames.load() + offset;
	event.size = size;
	for (int32 i = 0; i < 3; i++)
		event.bytes[i] = i < size ? bytes[i] : 0;
	fMidiCount.store(count + 1, std::memory_order_release);
}

status_t OfflineAudioDevice::Render(float* out, int32 frames, float* const* tracks)
{
	const AudioRenderHook hook = fHook.load();
	if (hook == nullptr)
		return B_NO_INIT;
	const int32 buffer = fBufferFrames.load();
	int32 done = 0;
	while (done < frames) {
		const int32 count = frames - done < buffer ? frames - done : buffer;
		const int64 frame = fFrames.load();
		hook(fCookie, out + done * 2, count, TimeOfFrame(frame));
		if (tracks != nullptr) {
			for (int32 t = 0; t < fTrackCount.load(); t++)
				memcpy(tracks[t] + done * 2, fTrackBuffers[t], sizeof(float) * 2 * count);
		}
		fFrames.store(frame + count);
		done += count;
	}
	fStampTime.store(TimeOfFrame(fFrames.load()));
	return B_OK;
}

bigtime_t OfflineAudioDevice::Time() const
{
	return TimeOfFrame(fFrames.load());
}

int32 OfflineAudioDevice::Midi(OfflineMidiEvent* events, int32 capacity) const
{
	const int32 count = fMidiCount.load(std::memory_order_acquire);
	const int32 copied = count < capacity ? count : capacity;
	for (int32 i = 0; i < copied; i++)
		events[i] = fMidi[i];
	return copied;
}

int32 OfflineAudioDevice::TakeMidi(OfflineMidiEvent* events, int32 capacity)
{
	const int32 count = fMidiCount.load(std::memory_order_acquire);
	const int32 copied = count < capacity ? count : capacity;
	for (int32 i = 0; i < copied; i++)
		events[i] = fMidi[i];
	for (int32 i = copied; i < count; i++)
		fMidi[i - copied] = fMidi[i];
	fMidiCount.store(count - copied, std::memory_order_release);
	return copied;
}

AudioDevice* create_offline_audio_device(const AudioDeviceOptions& options)
{
	return new OfflineAudioDevice(options);
}

status_t offline_audio_render(float* out, int32 frames, float* const* tracks)
{
	OfflineAudioDevice* device = program_device();
	if (device == nullptr)
		return B_NO_INIT;
	const status_t status = device->Render(out, frames, tracks);
	GameMixer::Default()->Collect();
	return status;
}

bigtime_t offline_audio_time()
{
	OfflineAudioDevice* device = program_device();
	return device != nullptr ? device->Time() : kClockStart;
}

void offline_audio_set_stamp_time(bigtime_t when)
{
	if (OfflineAudioDevice* device = program_device())
		device->SetStampTime(when);
}

int64 offline_audio_frames()
{
	OfflineAudioDevice* device = program_device();
	return device != nullptr ? device->Frames() : 0;
}

int32 offline_audio_midi(OfflineMidiEvent* events, int32 capacity)
{
	OfflineAudioDevice* device = program_device();
	return device != nullptr ? device->Midi(events, capacity) : 0;
}

int32 offline_audio_take_midi(OfflineMidiEvent* events, int32 capacity)
{
	OfflineAudioDevice* device = program_device();
	return device != nullptr ? device->TakeMidi(events, capacity) : 0;
}
