// SDL2 audio output. SDL_AUDIODRIVER picks SDL's driver, so "disk" writes the output to
// SDL_DISKAUDIOFILE. Only the audio subsystem is touched; the display owns SDL video.
#include "audio/AudioDevice.h"

#include <SDL.h>

namespace {

class SdlAudioDevice : public AudioDevice {
public:
	~SdlAudioDevice() override
	{
		if (fDevice != 0) {
			SDL_CloseAudioDevice(fDevice);
			SDL_QuitSubSystem(SDL_INIT_AUDIO);
		}
	}

	status_t Open(int32 rate, int32 maxFrames, AudioRenderHook hook, void* cookie) override
	{
		fHook = hook;
		fCookie = cookie;
		if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
			return B_DEVICE_NOT_FOUND;
		SDL_AudioSpec want = {};
		want.freq = rate;
		want.format = AUDIO_F32SYS;
		want.channels = 2;
		want.samples = (Uint16)maxFrames;
		want.callback = &SdlAudioDevice::Callback;
		want.userdata = this;
		SDL_AudioSpec have = {};
		fDevice = SDL_OpenAudioDevice(nullptr, 0, &want, &have,
			SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
		if (fDevice == 0) {
			SDL_QuitSubSystem(SDL_INIT_AUDIO);
			return B_DEVICE_NOT_FOUND;
		}
		fRate = have.freq;
		fBufferFrames = have.samples < maxFrames ? have.samples : maxFrames;
		return B_OK;
	}

	void Start() override { SDL_PauseAudioDevice(fDevice, 0); }
	int32 Rate() const override { return fRate; }
	int32 BufferFrames() const override { return fBufferFrames; }
	const char* Name() const override { return "sdl"; }
	bigtime_t Now() override { return audio_clock_now(); }

private:
	static void Callback(void* userdata, Uint8* stream, int length)
	{
		SdlAudioDevice* self = static_cast<SdlAudioDevice*>(userdata);
		self->fHook(self->fCookie, reinterpret_cast<float*>(stream),
			length / (int)(2 * sizeof(float)), audio_clock_now());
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
