// Timing of hits through the real player and the null device: a click on every pulse at a
// steady period, recorded, its onsets found and a straight line fitted to onset frame against
// hit index (the line absorbs the fixed latency and any rate offset of the sink). The
// residuals are the jitter. The same run is repeated with every command started at the next
// buffer boundary instead, as a plain game-sound library does. Ends with one line of figures.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <EntryRef.h>
#include <OS.h>

#include "BenchSounds.h"
#include "GameMixer.h"
#include "Klapo.h"
#include "KlapoPlayer.h"
#include "audio/null/NullAudio.h"

namespace {

constexpr int64 kPeriod = 25000;  // microseconds between pulses
constexpr double kSeconds = 8.0;

struct Fit {
	int hits = 0;
	double periodUs = 0;
	double rmsUs = 0, p99Us = 0, maxUs = 0;
};

std::vector<double> onsets(const std::vector<float>& stereo, int64 frames)
{
	std::vector<double> found;
	for (int64 i = 1; i < frames; i++) {
		if (stereo[2 * i] > 0.1f && stereo[2 * (i - 1)] <= 0.1f)
			found.push_back((double)i);
	}
	return found;
}

Fit fit_line(const std::vector<double>& at)
{
	Fit fit;
	const int n = (int)at.size();
	fit.hits = n;
	if (n < 3)
		return fit;
	double sx = 0, sy = 0, sxx = 0, sxy = 0;
	for (int i = 0; i < n; i++) {
		sx += i;
		sy += at[i];
		sxx += (double)i * i;
		sxy += i * at[i];
	}
	double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
	double offset = (sy - slope * sx) / n;
	std::vector<double> residuals;
	double squares = 0;
	for (int i = 0; i < n; i++) {
		double r = fabs(at[i] - (offset + slope * i)) * 1e6 / 44100;
		residuals.push_back(r);
		squares += r * r;
	}
	std::sort(residuals.begin(), residuals.end());
	fit.periodUs = slope * 1e6 / 44100;
	fit.rmsUs = sqrt(squares / n);
	fit.p99Us = residuals[std::min(n - 1, (int)ceil(0.99 * n) - 1)];
	fit.maxUs = residuals.back();
	return fit;
}

Fit run(KlapoPlayer* player, CommandPlacement placement)
{
	GameMixer::Get()->SetPlacement(placement);
	const int64 frames = (int64)((kSeconds + 0.5) * 44100);
	std::vector<float> recorded(frames * 2);
	null_audio_capture(recorded.data(), frames);
	player->Play();
	snooze((bigtime_t)(kSeconds * 1e6));
	player->Stop();
	while (null_audio_captured_frames() < frames)
		snooze(10000);
	null_audio_capture(nullptr, 0);
	return fit_line(onsets(recorded, frames));
}

void print(const char* what, const Fit& fit)
{
	printf("%-12s hits=%d period=%.2f us (requested %lld) residual rms=%.1f p99=%.1f max=%.1f us\n",
		what, fit.hits, fit.periodUs, (long long)kPeriod, fit.rmsUs, fit.p99Us, fit.maxUs);
}

}  // namespace

int main()
{
	setenv("KLAPO_AUDIO", "null", 1);
	Klapo* app = new Klapo();
	for (Track& track : app->tracks)
		track.SetDefaults();
	Track& track = app->tracks[0];
	track.speed = 1.0f;
	for (int32 s = 0; s < kStepCount; s++)
		track.hits[s] = 1;

	KlapoPlayer* player = new KlapoPlayer("KlapoLooper", 110);
	std::string click = write_bench_click();
	if (player->InitSound(entry_ref(click.c_str()), 0) != 0)
		return 1;
	player->SetMPulseSpeed(kPeriod);
	snooze(300000);  // the device clock settles

	Fit exact = run(player, CommandPlacement::kExact);
	snooze(100000);
	Fit boundary = run(player, CommandPlacement::kNextBuffer);

	printf("device %s, %d frames a buffer, latency %lld us\n", GameMixer::Get()->DeviceName(),
		(int)GameMixer::Get()->BufferFrames(), (long long)GameMixer::Get()->Latency());
	print("exact", exact);
	print("next buffer", boundary);
	double ratio = exact.p99Us > 0 ? boundary.p99Us / exact.p99Us : 0;
	printf("p99_jitter_us=%.1f p99_jitter_next_buffer_us=%.1f ratio=%.1f\n", exact.p99Us,
		boundary.p99Us, ratio);
	remove(click.c_str());
	return 0;
}
