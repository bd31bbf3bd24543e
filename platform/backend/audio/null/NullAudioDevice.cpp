// A device without a sound card: a thread wakes at absolute deadlines one buffer apart and
// renders, so playback keeps its pace exactly as with a real device.
#include "audio/AudioDevice.h"
#include "audio/null/NullAudio.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <pthread.h>

namespace {

std::atomic<float*> sCaptureBuffer{nullptr};
std::atomic<int64> sCaptureCapacity{0};
std::atomic<int64> sCaptured{0};

class NullAudioDevice : public AudioDevice {
public:
	status_t Open(int32 rate, int32 maxFrames, AudioRenderHook hook, void* cookie) override
	{
		fRate = rate;
		fBufferFrames = maxFrames;
		fHook = hook;
		fCookie = cookie;
		return B_OK;
	}

	void Start() override
	{
		// The thread lives as long as the program: the mixer is never torn down.
		pthread_t thread;
		if (pthread_create(&thread, nullptr, &NullAudioDevice::Run, this) == 0)
			pthread_detach(thread);
	}

	int32 Rate() const override { return fRate; }
	KLAPO_NONBLOCKING int32 BufferFrames() const override { return fBufferFrames; }
	const char* Name() const override { return "null"; }
	bigtime_t Now() override { return audio_clock_now(); }
	// Its frames go out at its deadlines, whenever the thread woke to render them.
	bool ExactCallbackTimes() const override { return true; }
	KLAPO_NONBLOCKING double CallbackUsPerFrame() const override { return 1e6 / fRate; }

private:
	static void* Run(void* data)
	{
		static_cast<NullAudioDevice*>(data)->Loop();
		return nullptr;
	}

	void Loop()
	{
		float* buffer = new float[fBufferFrames * 2];
		int64 rendered = 0;
		struct timespec start;
		clock_gettime(CLOCK_MONOTONIC, &start);
		const int64 startNs = (int64)start.tv_sec * 1000000000LL + start.tv_nsec;
		for (;;) {
			// Deadlines from the frame count, so rounding never accumulates.
			int64 dueNs = startNs + rendered * 1000000000LL / fRate;
			struct timespec due = {(time_t)(dueNs / 1000000000LL), (long)(dueNs % 1000000000LL)};
			while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
			}
			fHook(fCookie, buffer, fBufferFrames, (bigtime_t)(dueNs / 1000));
			Capture(buffer, fBufferFrames);
			rendered += fBufferFrames;
		}
	}

	static void Capture(const float* buffer, int32 frames)
	{
		float* target = sCaptureBuffer.load(std::memory_order_acquire);
		if (target == nullptr)
			return;
		int64 have = sCaptured.load(std::memory_order_relaxed);
		int64 room = sCaptureCapacity.load(std::memory_order_relaxed) - have;
		int64 count = frames < room ? frames : room;
		if (count <= 0)
			return;
		memcpy(target + have * 2, buffer, sizeof(float) * 2 * count);
		sCaptured.store(have + count, std::memory_order_release);
	}

	int32 fRate = 44100;
	int32 fBufferFrames = 512;
	AudioRenderHook fHook = nullptr;
	void* fCookie = nullptr;
};

}  // namespace

AudioDevice* create_null_audio_device()
{
	return new NullAudioDevice();
}

void null_audio_capture(float* buffer, int64 frames)
{
	sCaptureBuffer.store(nullptr, std::memory_order_release);
	sCaptured.store(0, std::memory_order_relaxed);
	sCaptureCapacity.store(frames, std::memory_order_relaxed);
	sCaptureBuffer.store(buffer, std::memory_order_release);
}

int64 null_audio_captured_frames()
{
	return sCaptured.load(std::memory_order_acquire);
}
