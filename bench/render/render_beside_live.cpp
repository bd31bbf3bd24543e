// Live playback while a Ctrl+E render runs in the same process: the real player (its
// micro-pulse and sound threads, the program's mixer) on the null device, which renders one
// buffer at a time at absolute deadlines like a sound card, every frame captured; beside it
// the render job (RenderJob, the code behind Ctrl+E) renders eight voices gliding on every
// pulse on its own thread, mixer and player, one render after another.
//
// Track 0 clicks on every pulse of 10 ms (441 frames). For four seconds without the render and
// four with it: the clicks heard, how many are not 441 frames after the one before (a click
// moved or lost), and the sound commands that reached the mixer after their frame had been
// rendered (an underflow of the schedule: GameMixer::LateCommands).
//
// Last line: alone_clicks= alone_off_grid= alone_late= beside_clicks= beside_off_grid=
// beside_late= render_s= (render_s: seconds of sound the renders made meanwhile)
#include <EntryRef.h>
#include <GameMixer.h>
#include <OS.h>

#include <sndfile.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "KlapoPlayer.h"
#include "OfflineRender.h"
#include "RenderJob.h"
#include "SessionState.h"
#include "Song.h"
#include "audio/null/NullAudio.h"

namespace {

constexpr int32 kRate = 44100;
constexpr bigtime_t kPeriod = 10000;
constexpr int64 kPulseFrames = kPeriod * kRate / 1000000;
constexpr bigtime_t kPhase = 4000000;

bool WriteSound(const std::string& path, int32 frames, double hz)
{
	SF_INFO info = {};
	info.samplerate = kRate;
	info.channels = 1;
	info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
	SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
	if (file == nullptr)
		return false;
	std::vector<float> samples((size_t)frames);
	for (int32 i = 0; i < frames; i++)
		samples[i] = hz > 0 ? 0.1f * (float)std::sin(2 * M_PI * hz * i / kRate)
			: (i < 16 ? 0.8f : 0.0f);
	sf_writef_float(file, samples.data(), frames);
	sf_close(file);
	return true;
}

struct Phase {
	int64 clicks = 0;
	int64 offGrid = 0;
	int64 late = 0;
};

// The clicks in the left channel between two capture frames: onsets after silence.
Phase Judge(const std::vector<float>& capture, int64 from, int64 to)
{
	Phase phase;
	int64 last = -1;
	bool above = false;
	for (int64 f = from; f < to; f++) {
		const bool loud = std::fabs(capture[(size_t)(2 * f)]) > 0.1f;
		if (loud && !above) {
			if (last >= 0 && f - last != kPulseFrames)
				phase.offGrid++;
			last = f;
			phase.clicks++;
		}
		above = loud;
	}
	return phase;
}

}  // namespace

int main()
{
	setenv("KLAPO_AUDIO", "null", 1);
	const std::string folder = std::filesystem::temp_directory_path()
		/ ("klapo-render-beside-live-" + std::to_string(getpid()));
	std::filesystem::create_directories(folder);
	const std::string click = folder + "/click.wav";
	const std::string tone = folder + "/tone.wav";
	if (!WriteSound(click, 400, 0) || !WriteSound(tone, 6000, 440))
		return 1;

	Song* song = new Song();
	GameMixer* mixer = GameMixer::Default();
	KlapoPlayer* player = new KlapoPlayer("KlapoLooper", 110, *song, *mixer);
	for (int32 t = 0; t < kTrackCount; t++)
		song->tracks[t].SetDefaults();
	Track& track = song->tracks[0];
	track.speed = 1.0f;
	track.trackGain = 1.0f;
	for (int32 s = 0; s < kStepCount; s++) {
		track.hits[s] = 1;
		track.gain[s] = 1.0f;
		track.pan[s] = 0.0f;
		track.freq[s] = 0.0f;
	}
	if (player->InitSound(entry_ref(click.c_str()), 0) != 0)
		return 1;
	player->SetMPulseSpeed(kPeriod);

	const int64 captureFrames = (int64)kRate * 12;
	std::vector<float> capture((size_t)(2 * captureFrames), 0.0f);
	null_audio_capture(capture.data(), captureFrames);
	player->Play();
	snooze(500000);
	const int64 aloneFrom = null_audio_captured_frames();
	const int64 late0 = mixer->LateCommands();
	snooze(kPhase);
	const int64 aloneTo = null_audio_captured_frames();
	const int64 late1 = mixer->LateCommands();

	SessionState gliding;
	gliding.microPulsePeriod = 10000;
	for (TrackState& state : gliding.tracks) {
		state.sound = tone;
		state.glissTime = 40000.0f;
		state.speed = 1.0f;
		for (int32 s = 0; s < kStepCount; s++) {
			state.hits[s] = 1;
			state.freq[s] = s % 2 == 0 ? 1.0f : -1.0f;
		}
	}
	// One render after another for the whole phase, as a user might start them.
	std::atomic<int64> rendered{0};
	int64 renderedBefore = 0;
	int32 renders = 0;
	std::unique_ptr<RenderJob> job;
	auto startRender = [&] {
		if (job) {
			job->Wait();
			renderedBefore += job->Outcome().frames;
		}
		rendered = 0;
		job = std::make_unique<RenderJob>(folder + "/beside.wav");
		std::string problem;
		if (job->Start(gliding, [&](int64 done, int64) { rendered = done; }, nullptr, &problem)
			!= B_OK) {
			fprintf(stderr, "render_beside_live: %s\n", problem.c_str());
			exit(1);
		}
		renders++;
	};
	startRender();
	while (rendered.load() == 0 && !job->Ended())
		snooze(1000);
	const int64 besideFrom = null_audio_captured_frames();
	const bigtime_t besideEnd = system_time() + kPhase;
	while (system_time() < besideEnd) {
		if (job->Ended())
			startRender();
		snooze(1000);
	}
	const int64 besideTo = null_audio_captured_frames();
	const int64 late2 = mixer->LateCommands();
	job->Cancel();
	job->Wait();
	const double renderSeconds = (double)(renderedBefore + rendered.load()) / kRate;
	player->Stop();
	null_audio_capture(nullptr, 0);

	// A whole pulse in from each edge, so that no click is cut.
	Phase alone = Judge(capture, aloneFrom + kPulseFrames, aloneTo - kPulseFrames);
	alone.late = late1 - late0;
	Phase beside = Judge(capture, besideFrom + kPulseFrames, besideTo - kPulseFrames);
	beside.late = late2 - late1;
	for (const auto& [name, phase] : {std::pair{"alone", alone}, std::pair{"beside", beside}})
		printf("%-6s: %lld clicks, %lld not %lld frames after the one before, %lld late "
			"commands\n", name, (long long)phase.clicks, (long long)phase.offGrid,
			(long long)kPulseFrames, (long long)phase.late);
	printf("%d renders made %.1f s of sound meanwhile\n", (int)renders, renderSeconds);
	printf("alone_clicks=%lld alone_off_grid=%lld alone_late=%lld beside_clicks=%lld "
		"beside_off_grid=%lld beside_late=%lld render_s=%.1f\n", (long long)alone.clicks,
		(long long)alone.offGrid, (long long)alone.late, (long long)beside.clicks,
		(long long)beside.offGrid, (long long)beside.late, renderSeconds);
	delete player;
	delete song;
	std::error_code ignored;
	std::filesystem::remove_all(folder, ignored);
	return 0;
}
