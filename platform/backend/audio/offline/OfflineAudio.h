// The offline device: nothing plays by itself; its owner pulls frames when it wants them,
// against a virtual clock that advances exactly with the frames rendered. Each device keeps
// its own clock and MIDI, so a render's device never meets the program's. Chosen for the
// program's own mixer with KLAPO_AUDIO=offline; a render makes one of its own.
#pragma once

#include <SupportDefs.h>

#include <atomic>
#include <vector>

#include "audio/AudioDevice.h"

static constexpr int32 kOfflineTrackOutputs = 16;

// One MIDI message the mixer sent, at the device frame it falls on.
struct OfflineMidiEvent {
	int64 frame;
	uint8 bytes[3];
	int32 size;
};

class OfflineAudioDevice : public AudioDevice {
public:
	explicit OfflineAudioDevice(const AudioDeviceOptions& options);

	status_t Open(int32 rate, int32 maxFrames, AudioRenderHook hook, void* cookie) override;
	void Start() override {}
	int32 Rate() const override { return fRate.load(); }
	KLAPO_NONBLOCKING int32 BufferFrames() const override { return fBufferFrames.load(); }
	KLAPO_NONBLOCKING void WriteMidi(int32 offset, const uint8* bytes, int32 size) override;
	const char* Name() const override { return "offline"; }
	bigtime_t Now() override { return fStampTime.load(); }
	int32 TrackOutputCount() const override { return fTrackCount.load(); }
	KLAPO_NONBLOCKING float* const* TrackBuffers() override { return fTrackBuffers; }

	// The rendering thread (one at a time). Renders `frames` stereo frames (in device buffers
	// of at most 512 frames) into `out`, advancing the virtual clock. With `tracks`, tracks[i]
	// receives the same frames of track output i (the device's trackOutputs, at most
	// kOfflineTrackOutputs). B_NO_INIT before Open.
	status_t Render(float* out, int32 frames, float* const* tracks = nullptr);
	// Any thread. The virtual time of the next frame to render, in microseconds.
	bigtime_t Time() const;
	// Any thread. Commands posted from now until the next render are stamped `when` (instead
	// of the virtual time of the next frame), so a test can place them between buffers.
	void SetStampTime(bigtime_t when) { fStampTime.store(when); }
	// Any thread. Frames rendered so far.
	int64 Frames() const { return fFrames.load(); }
	// The rendering thread, between renders. Copies the MIDI messages sent so far (at most
	// `capacity`, the first ones) and returns how many; TakeMidi forgets those it copies, so
	// that the next call begins with the first message not taken yet.
	int32 Midi(OfflineMidiEvent* events, int32 capacity) const;
	int32 TakeMidi(OfflineMidiEvent* events, int32 capacity);

private:
	static constexpr int32 kMidiCapacity = 4096;

	bigtime_t TimeOfFrame(int64 frame) const;

	AudioDeviceOptions fOptions;
	std::atomic<AudioRenderHook> fHook{nullptr};
	void* fCookie = nullptr;
	std::atomic<int32> fRate{44100};
	std::atomic<int32> fBufferFrames{512};
	std::atomic<int64> fFrames{0};
	std::atomic<bigtime_t> fStampTime;
	OfflineMidiEvent fMidi[kMidiCapacity];
	std::atomic<int32> fMidiCount{0};
	// The track outputs' frames of the buffer last rendered, made when the device opens.
	std::vector<float> fTrackFrames[kOfflineTrackOutputs];
	float* fTrackBuffers[kOfflineTrackOutputs] = {};
	std::atomic<int32> fTrackCount{0};
};

// The program's own device (GameMixer::Default's, opened if it is not yet), when that is the
// offline one: these are its methods above, for tests that play through the program's mixer.
// offline_audio_render also frees the voices the mixer has let go of; it and the MIDI
// functions return B_NO_INIT / 0 unless the program's device is the offline one.
status_t offline_audio_render(float* out, int32 frames, float* const* tracks = nullptr);
bigtime_t offline_audio_time();
void offline_audio_set_stamp_time(bigtime_t when);
int64 offline_audio_frames();
int32 offline_audio_midi(OfflineMidiEvent* events, int32 capacity);
int32 offline_audio_take_midi(OfflineMidiEvent* events, int32 capacity);
