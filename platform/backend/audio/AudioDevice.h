// The one interface between the mixer and a real (or pretend) audio output: the device pulls
// interleaved float stereo frames from a render hook on its own thread.
#pragma once

#include <SupportDefs.h>

#include "AudioOutput.h"
#include "SoundTransport.h"

// Audio callback. Fills `frames` stereo frames into `out`; `now` is the device clock's reading
// when the callback began. A null `out`: that many frames passed unheard (a JACK client that
// was stopped), and the stream moves on by them.
typedef void (*AudioRenderHook)(void* cookie, float* out, int32 frames, bigtime_t now)
	KLAPO_NONBLOCKING;

// What a device that can be patched (JACK) does with its ports and its transport.
typedef AudioOutputOptions AudioDeviceOptions;

class AudioDevice {
public:
	virtual ~AudioDevice() {}

	// Opening thread. Opens the output at `rate` (or what the device insists on) asking for
	// buffers of `maxFrames` (the device may use others); the hook is not called before Start.
	virtual status_t Open(int32 rate, int32 maxFrames, AudioRenderHook hook, void* cookie) = 0;
	// Opening thread. Lets the device pull.
	virtual void Start() = 0;

	// Any thread, after Open. The buffer size may change while the device runs (a JACK server
	// can be told to); the render hook reads it on every callback.
	virtual int32 Rate() const = 0;
	KLAPO_NONBLOCKING virtual int32 BufferFrames() const = 0;
	virtual const char* Name() const = 0;
	// Any thread. The clock that time-stamps commands and callbacks, in microseconds.
	virtual bigtime_t Now() = 0;
	// Any thread. Whether the time handed to the render hook is when the buffer really began
	// (already filtered by the device), not merely when the callback woke.
	virtual bool ExactCallbackTimes() const { return false; }
	// Any thread. How long after a buffer's callback time its first frame leaves the device, in
	// microseconds, beyond the buffer itself; 0 when the device does not say.
	virtual bigtime_t OutputLatency() const { return 0; }
	// Audio callback, inside the render hook of a device with exact callback times: the pace of
	// the buffer being rendered, in microseconds per frame, as the device measures it.
	KLAPO_NONBLOCKING virtual double CallbackUsPerFrame() const { return 0; }

	// Audio callback, inside the render hook: a MIDI message `offset` frames into the buffer
	// being rendered. Devices without MIDI drop it.
	KLAPO_NONBLOCKING virtual void WriteMidi(int32 offset, const uint8* bytes, int32 size)
	{
		(void)offset;
		(void)bytes;
		(void)size;
	}

	// Any thread, after Open. Stereo pairs the device has beside its main output, one per
	// track output (AudioDeviceOptions::trackOutputs); 0 on devices that have none.
	virtual int32 TrackOutputCount() const { return 0; }
	// Audio callback, inside the render hook: TrackOutputCount() interleaved stereo buffers
	// as long as the one being rendered, which the mixer clears and fills; null when this
	// buffer's track outputs go nowhere.
	KLAPO_NONBLOCKING virtual float* const* TrackBuffers() { return nullptr; }

	// Any thread except the audio callback. The transport as the last cycle saw it; false on
	// devices without one.
	virtual bool Transport(SoundTransport* transport) const
	{
		(void)transport;
		return false;
	}
	// Any thread except the audio callback. Rolls, stops or moves (to `frame`) the transport;
	// false on devices without one.
	virtual bool RequestTransport(TransportRequest request, int64 frame)
	{
		(void)request;
		(void)frame;
		return false;
	}
};

// A device made by name, not yet opened.
typedef AudioDevice* (*AudioDeviceFactory)();

// Any thread except the audio callback. The back end named by KLAPO_AUDIO (the table in
// AudioDevice.cpp: "sdl", "jack", "offline", "null"), opened; the caller starts it. Unset: JACK
// when a JACK server runs (none is ever started), else SDL. When it does not open, prints "no
// audio device, playing silently" and returns the clock-paced null device instead. An unknown
// name prints the back ends there are and ends the program with status 2.
AudioDevice* open_audio_device(int32 rate, int32 maxFrames, AudioRenderHook hook, void* cookie,
	const AudioDeviceOptions& options = AudioDeviceOptions());
// Any thread. Ends the program as open_audio_device would when KLAPO_AUDIO names no back end;
// opens nothing.
void check_audio_device_choice();

AudioDevice* create_sdl_audio_device();
AudioDevice* create_null_audio_device();
// With `options.trackOutputs`, the track outputs' frames come out of offline_audio_render too.
AudioDevice* create_offline_audio_device(const AudioDeviceOptions& options = AudioDeviceOptions());
// A JACK client "klapo"; once the server goes away it renders on a device made by `fallback`.
AudioDevice* create_jack_audio_device(const AudioDeviceOptions& options,
	AudioDeviceFactory fallback);

// Any thread. Monotonic microseconds: system_time().
KLAPO_NONBLOCKING bigtime_t audio_clock_now();
