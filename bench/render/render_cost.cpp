// Cost of a render to a file: eight tracks with a hit on every step at the 10 ms period, so
// every voice starts afresh on every pulse, rendered through the player on the offline device,
// as a multiple of real time on one core. Once with every hit gliding to a new pitch through
// the converters, once with every voice at its own pitch (a plain copy). The bare mixer plays
// the same commands without the player, in the same run: the ratio is what the player's
// pulses cost on top. Ends with one line of figures.
#include <GameMixer.h>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

#include <EntryRef.h>
#include <OfflineOutput.h>
#include <SimpleGameSound.h>

#include "BenchSounds.h"
#include "Song.h"
#include "KlapoPlayer.h"
#include "OfflineRender.h"

namespace {

constexpr bigtime_t kPeriod = 10000;
constexpr int64 kPulses = 3000;  // 30 s

void SetTracks(Song* song, bool gliding)
{
	for (int32 t = 0; t < kTrackCount; t++) {
		Track& track = song->tracks[t];
		track.SetDefaults();
		track.speed = 1.0f;
		track.glissTime = gliding ? 10000.0f : 0.0f;
		track.freqRange = 5000.0f;
		for (int32 s = 0; s < kStepCount; s++) {
			track.hits[s] = 1;
			track.freq[s] = gliding ? (float)(((s * 7 + t * 3) % 19) - 9) / 9.0f : 0.0f;
			track.pan[s] = (float)((s + t) % 5 - 2) / 2.0f;
			track.gain[s] = 0.1f;
		}
	}
}

// Audio seconds over CPU seconds of the render through the player.
double RenderFactor(KlapoPlayer* player)
{
	RenderPlan plan;
	plan.pulses = kPulses;
	plan.bodyFrames = llround((double)kPulses * kPeriod * kRenderRate / 1e6);
	plan.tail = false;
	RenderResult result;
	const double start = thread_seconds();
	render_player(player, *OfflineOutput::Program(), plan, [](const float*, int32) { return true; }, nullptr, &result);
	return (double)result.frames / kRenderRate / (thread_seconds() - start);
}

// The same commands the player posts for those tracks, straight to the mixer.
double BareFactor(Song* song, const std::vector<std::unique_ptr<BSimpleGameSound>>& voices)
{
	const int32 block = 512;
	std::vector<float> out(block * 2);
	const int64 first = offline_frames_rendered();
	const bigtime_t origin = llround((double)first * 1e6 / kRenderRate);
	const int64 frames = llround((double)kPulses * kPeriod * kRenderRate / 1e6);
	int64 pulse = 0;
	const double start = thread_seconds();
	for (int64 device = first; device < first + frames; device += block) {
		while (pulse < kPulses
			&& llround((double)(origin + pulse * kPeriod) * kRenderRate / 1e6) < device + block) {
			const bigtime_t due = origin + pulse * kPeriod;
			const int32 step = (int32)(pulse % kStepCount);
			for (int32 t = 0; t < kTrackCount; t++) {
				const Track& track = song->tracks[t];
				gs_attribute rate = {kRateAttribute, (bigtime_t)(float)track.glissTime,
					(float)(track.freqRange * track.freq[step] + kBaseRate), 0};
				voices[t]->SetAttributes(&rate, 1, due);
				voices[t]->SetPan(track.pan[step], 0, due);
				voices[t]->SetGain(track.gain[step] * track.trackGain, 0, due);
				voices[t]->StartPlaying(due);
			}
			pulse++;
		}
		render_offline_frames(out.data(), block);
	}
	return (double)frames / kRenderRate / (thread_seconds() - start);
}

}  // namespace

int main()
{
	use_offline_sound_device();
	Song* song = new Song();
	KlapoPlayer* player = new KlapoPlayer("KlapoLooper", 110, *song, *GameMixer::Default());
	player->SetMPulseSpeed(kPeriod);
	const std::string tone = write_bench_tone(0.5);
	std::vector<std::unique_ptr<BSimpleGameSound>> bare;
	for (int32 t = 0; t < kTrackCount; t++) {
		entry_ref ref(tone.c_str());
		BSimpleGameSound* voice = new BSimpleGameSound(&ref);
		if (voice->InitCheck() != B_OK) {
			printf("could not load %s\n", tone.c_str());
			return 1;
		}
		player->ReplaceVoice(t, voice);
		bare.push_back(std::make_unique<BSimpleGameSound>(&ref));
	}

	double factors[2][2];  // [gliding][0 render, 1 bare]
	for (int32 gliding = 1; gliding >= 0; gliding--) {
		SetTracks(song, gliding != 0);
		factors[gliding][1] = BareFactor(song, bare);
		SetTracks(song, gliding != 0);
		factors[gliding][0] = RenderFactor(player);
	}
	const double ratio = std::fmin(factors[1][0] / factors[1][1], factors[0][0] / factors[0][1]);
	printf("8 tracks, a hit on every step, %lld us period, %.0f s of audio each run\n",
		(long long)kPeriod, (double)kPulses * kPeriod / 1e6);
	printf("gliding: render %.1f x real time, bare mixer %.1f x\n", factors[1][0],
		factors[1][1]);
	printf("plain:   render %.1f x real time, bare mixer %.1f x\n", factors[0][0],
		factors[0][1]);
	printf("realtime_factor_gliding=%.1f realtime_factor_plain=%.1f mixer_ratio=%.2f\n",
		factors[1][0], factors[0][0], ratio);
	bare.clear();
	delete player;
	delete song;
	remove(tone.c_str());
	return 0;
}
