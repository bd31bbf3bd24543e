// Cost of the mixer: eight voices rendered through the offline device, as a multiple of real
// time on one core. Once with every voice gliding through the converter, once with every
// voice at ratio 1 (a plain copy). Ends with one line of figures.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

#include <EntryRef.h>
#include <SimpleGameSound.h>

#include "BenchSounds.h"
#include "audio/offline/OfflineAudio.h"

namespace {

// Renders `seconds` of audio with eight voices; gliding voices get a new rate to glide to
// every 20 ms. Returns audio time over CPU time.
double realtime_factor(const std::vector<std::unique_ptr<BSimpleGameSound>>& voices,
	bool gliding, double seconds)
{
	const int32 block = 512;
	std::vector<float> out(block * 2);
	for (size_t v = 0; v < voices.size(); v++) {
		gs_attribute rate = {B_GS_SAMPLING_RATE, 0, 44100.0f, 0};
		if (gliding)
			rate.value = 40000.0f + 1000.0f * v;
		voices[v]->SetAttributes(&rate, 1);
		voices[v]->StartPlaying();
	}
	offline_audio_render(out.data(), block);

	const long blocks = (long)(seconds * 44100 / block);
	double cpu = 0;
	for (long b = 0; b < blocks; b++) {
		double start = thread_seconds();
		if (gliding && b % 2 == 0) {
			for (size_t v = 0; v < voices.size(); v++) {
				float target = 36000.0f + (float)((b * 7 + v * 1300) % 16000);
				gs_attribute rate = {B_GS_SAMPLING_RATE, 20000, target, 0};
				voices[v]->SetAttributes(&rate, 1);
			}
		}
		offline_audio_render(out.data(), block);
		cpu += thread_seconds() - start;
	}
	for (auto& voice : voices)
		voice->StopPlaying();
	for (int i = 0; i < 4; i++)
		offline_audio_render(out.data(), block);
	return blocks * (double)block / 44100 / cpu;
}

}  // namespace

int main()
{
	setenv("KLAPO_AUDIO", "offline", 1);
	set_game_sound_rate_band(54100.0f);  // the instrument's band: 44100 Hz plus 10000 Hz
	std::string tone = write_bench_tone(40.0);
	std::vector<std::unique_ptr<BSimpleGameSound>> voices;
	for (int i = 0; i < 8; i++) {
		entry_ref ref(tone.c_str());
		voices.push_back(std::make_unique<BSimpleGameSound>(&ref));
		if (voices.back()->InitCheck() != B_OK) {
			printf("could not load %s\n", tone.c_str());
			return 1;
		}
	}
	const double seconds = 30.0;
	double gliding = realtime_factor(voices, true, seconds);
	double plain = realtime_factor(voices, false, seconds);
	printf("8 stereo voices, %.0f s of audio each run, 512-frame buffers\n", seconds);
	printf("gliding (band resampler):         %.1f x real time\n", gliding);
	printf("at ratio 1 (plain copy):          %.1f x real time\n", plain);
	printf("realtime_factor_gliding=%.1f realtime_factor_plain=%.1f\n", gliding, plain);
	voices.clear();
	remove(tone.c_str());
	return 0;
}
