// SDL2 audio output. SDL_AUDIODRIVER picks SDL's driver, so "disk" writes the output to
// SDL_DISKAUDIOFILE. Only the audio subsystem is touched; the display owns SDL video, and each
// starts and stops its subsystem under sdl_subsystem_lock.
#include "audio/AudioDevice.h"
#include "audio/sdl/SdlAudio.h"
#include "sdl/SdlSubsystems.h"

#include <string>

#include <SDL.h>
#include <sys/prctl.h>

#include <atomic>
#include <mutex>

namespace {

std::atomic<bigtime_t*> sCallbackLog{nullptr};
std::atomic<int64> sCallbackLogCapacity{0};
std::atomic<int64> sCallbackLogged{0};

KLAPO_NONBLOCKING void LogCallback(bigtime_t now)
{
	bigtime_t* log = sCallbackLog.load(std::memory_order_acquire);
	if (log == nullptr)
		return;
	int64 have = sCallbackLogged.load(std::memory_order_relaxed);
	if (have >= sCallbackLogCapacity.load(std::memory_order_relaxed))
		return;
	log[have] = now;
	sCallbackLogged.store(have + 1, std::memory_order_release);
}

class SdlAudioDevice : public AudioDevice {
public:
	~SdlAudioDevice() override
	{
		if (fDevice != 0) {
			SDL_CloseAudioDevice(fDevice);
			std::lock_guard<std::mutex> guard(sdl_subsystem_lock());
			SDL_QuitSubSystem(SDL_INIT_AUDIO);
		}
	}

	status_t Open(int32 rate, int32 maxFrames, AudioRenderHook hook, void* cookie) override
	{
		fHook = hook;
		fCookie = cookie;
		// Held until the subsystem is up with its device, or down again after a failure.
		std::lock_guard<std::mutex> guard(sdl_subsystem_lock());
		if (InitAudioSubsystem() != 0)
			return B_DEVICE_NOT_FOUND;
		SDL_AudioSpec want = {};
		want.freq = rate;
		want.format = AUDIO_F32SYS;
		want.channels = 2;
		want.samples = (Uint16)maxFrames;
		want.callback = &SdlAudioDevice::Callback;
		want.userdata = this;
		SDL_AudioSpec have = {};
		// SDL's audio thread starts here and takes this thread's timer slack: 1 us instead of
		// the default 50 keeps the sleeps of sinks paced by sleeping (the disk driver) tight.
		int oldSlack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
		prctl(PR_SET_TIMERSLACK, 1000UL, 0, 0, 0);
		fDevice = SDL_OpenAudioDevice(nullptr, 0, &want, &have,
			SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
		if (oldSlack > 0)
			prctl(PR_SET_TIMERSLACK, (unsigned long)oldSlack, 0, 0, 0);
		if (fDevice == 0) {
			SDL_QuitSubSystem(SDL_INIT_AUDIO);
			return B_DEVICE_NOT_FOUND;
		}
		fRate = have.freq;
		// The mixer renders in stretches of at most maxFrames whatever SDL asks for; the
		// latency must cover the buffer SDL really uses.
		fBufferFrames = have.samples;
		return B_OK;
	}

	void Start() override { SDL_PauseAudioDevice(fDevice, 0); }
	int32 Rate() const override { return fRate; }
	KLAPO_NONBLOCKING int32 BufferFrames() const override { return fBufferFrames; }
	const char* Name() const override { return "sdl"; }
	bigtime_t Now() override { return audio_clock_now(); }

private:
	// SDL's audio brings up its event subsystem, which by default turns SIGINT and SIGTERM into
	// quit events that only an SDL event loop sees: without the SDL display nothing would end
	// the program any more. When the display started first, events are up and stay as it set
	// them. Under sdl_subsystem_lock.
	static int InitAudioSubsystem()
	{
		if (SDL_WasInit(SDL_INIT_EVENTS) != 0)
			return SDL_InitSubSystem(SDL_INIT_AUDIO);
		const char* old = SDL_GetHint(SDL_HINT_NO_SIGNAL_HANDLERS);
		std::string saved = old != nullptr ? old : "";
		SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
		int result = SDL_InitSubSystem(SDL_INIT_AUDIO);
		if (old != nullptr)
			SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, saved.c_str());
		else
			SDL_ResetHint(SDL_HINT_NO_SIGNAL_HANDLERS);
		return result;
	}

	// SDL's audio thread.
	static KLAPO_NONBLOCKING void Callback(void* userdata, Uint8* stream, int length)
	{
		SdlAudioDevice* self = static_cast<SdlAudioDevice*>(userdata);
		bigtime_t now = audio_clock_now();
		LogCallback(now);
		self->fHook(self->fCookie, reinterpret_cast<float*>(stream),
			length / (int)(2 * sizeof(float)), now);
	}

	SDL_AudioDeviceID fDevice = 0;
	AudioRenderHook fHook = nullptr;
	void* fCookie = nullptr;
	int32 fRate = 44100;
	int32 fBufferFrames = 512;
};

}  // namespace

AudioDevice* create_sdl_audio_device()
{
	return new SdlAudioDevice();
}

void sdl_audio_log_callbacks(bigtime_t* times, int64 capacity)
{
	sCallbackLog.store(nullptr, std::memory_order_release);
	sCallbackLogged.store(0, std::memory_order_relaxed);
	sCallbackLogCapacity.store(capacity, std::memory_order_relaxed);
	sCallbackLog.store(times, std::memory_order_release);
}

int64 sdl_audio_logged_callbacks()
{
	return sCallbackLogged.load(std::memory_order_acquire);
}
