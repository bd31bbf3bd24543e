#include "audio/AudioDevice.h"
#include "audio/offline/OfflineAudio.h"

#include <atomic>
#include <cstring>
#include <vector>

#include "GameMixer.h"

namespace {

// The virtual clock starts at one second, so that no time a test computes is negative.
constexpr bigtime_t kClockStart = 1000000;

std::atomic<AudioRenderHook> sHook{nullptr};
std::atomic<void*> sCookie{nullptr};
std::atomic<int32> sRate{44100};
std::atomic<int32> sBufferFrames{512};
std::atomic<int64> sFrames{0};
std::atomic<bigtime_t> sStampTime{kClockStart};
constexpr int32 kMidiCapacity = 4096;
OfflineMidiEvent sMidi[kMidiCapacity];
std::atomic<int32> sMidiCount{0};
// The track outputs' frames of the buffer last rendered, made when the device opens.
std::vector<float> sTrackFrames[kOfflineTrackOutputs];
float* sTrackBuffers[kOfflineTrackOutputs] = {};
std::atomic<int32> sTrackCount{0};

bigtime_t time_of_frame(int64 frame)
{
	return kClockStart + (bigtime_t)((double)frame * 1e6 / sRate.load() + 0.5);
}

class OfflineAudioDevice : public AudioDevice {
public:
	explicit OfflineAudioDevice(const AudioDeviceOptions& options) : fOptions(options) {}

	status_t Open(int32 rate, int32 maxFrames, AudioRenderHook hook, void* cookie) override
	{
		const int32 tracks = fOptions.trackOutputs < 0 ? 0
			: (fOptions.trackOutputs < kOfflineTrackOutputs ? fOptions.trackOutputs
				: kOfflineTrackOutputs);
		for (int32 t = 0; t < tracks; t++) {
			sTrackFrames[t].assign((size_t)maxFrames * 2, 0.0f);
			sTrackBuffers[t] = sTrackFrames[t].data();
		}
		sTrackCount.store(tracks);
		sRate.store(rate);
		sBufferFrames.store(maxFrames);
		sCookie.store(cookie);
		sHook.store(hook);
		return B_OK;
	}
	void Start() override {}
	int32 Rate() const override { return sRate.load(); }
	KLAPO_NONBLOCKING int32 BufferFrames() const override { return sBufferFrames.load(); }
	// Inside the render hook: kept with the frame it falls on, for tests to read.
	KLAPO_NONBLOCKING void WriteMidi(int32 offset, const uint8* bytes, int32 size) override
	{
		int32 count = sMidiCount.load(std::memory_order_relaxed);
		if (count >= kMidiCapacity || size < 1 || size > 3)
			return;
		OfflineMidiEvent& event = sMidi[count];
		event.frame = sFrames.load() + offset;
		event.size = size;
		for (int32 i = 0; i < 3; i++)
			event.bytes[i] = i < size ? bytes[i] : 0;
		sMidiCount.store(count + 1, std::memory_order_release);
	}
	const char* Name() const override { return "offline"; }
	bigtime_t Now() override { return sStampTime.load(); }
	int32 TrackOutputCount() const override { return sTrackCount.load(); }
	KLAPO_NONBLOCKING float* const* TrackBuffers() override { return sTrackBuffers; }

private:
	AudioDeviceOptions fOptions;
};

}  // namespace

AudioDevice* create_offline_audio_device(const AudioDeviceOptions& options)
{
	return new OfflineAudioDevice(options);
}

status_t offline_audio_render(float* out, int32 frames, float* const* tracks)
{
	GameMixer* mixer = GameMixer::Get();
	if (mixer == nullptr || sHook.load() == nullptr)
		return B_NO_INIT;
	AudioRenderHook hook = sHook.load();
	void* cookie = sCookie.load();
	const int32 buffer = sBufferFrames.load();
	int32 done = 0;
	while (done < frames) {
		int32 count = frames - done < buffer ? frames - done : buffer;
		int64 frame = sFrames.load();
		hook(cookie, out + done * 2, count, time_of_frame(frame));
		if (tracks != nullptr) {
			for (int32 t = 0; t < sTrackCount.load(); t++)
				memcpy(tracks[t] + done * 2, sTrackBuffers[t], sizeof(float) * 2 * count);
		}
		sFrames.store(frame + count);
		done += count;
	}
	sStampTime.store(time_of_frame(sFrames.load()));
	mixer->Collect();
	return B_OK;
}

bigtime_t offline_audio_time()
{
	return time_of_frame(sFrames.load());
}

void offline_audio_set_stamp_time(bigtime_t when)
{
	sStampTime.store(when);
}

int64 offline_audio_frames()
{
	return sFrames.load();
}

int32 offline_audio_midi(OfflineMidiEvent* events, int32 capacity)
{
	int32 count = sMidiCount.load(std::memory_order_acquire);
	int32 copied = count < capacity ? count : capacity;
	for (int32 i = 0; i < copied; i++)
		events[i] = sMidi[i];
	return copied;
}

int32 offline_audio_take_midi(OfflineMidiEvent* events, int32 capacity)
{
	const int32 count = sMidiCount.load(std::memory_order_acquire);
	const int32 copied = count < capacity ? count : capacity;
	for (int32 i = 0; i < copied; i++)
		events[i] = sMidi[i];
	for (int32 i = copied; i < count; i++)
		sMidi[i - copied] = sMidi[i];
	sMidiCount.store(count - copied, std::memory_order_release);
	return copied;
}
