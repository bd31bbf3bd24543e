// klapo_soak [--seconds N]: the whole program under a long, busy session. Eight tracks loaded,
// the micropulse period switching between 0 and 1 ms, and a driver thread that never stops
// drawing curves, transforming them, dragging loop points, syncing, loading and zooming, the
// way a restless user would, through the same input path as the real display. It reports the
// resident memory after warm-up, half-way and at the end (flat: the second half adds at most a
// few megabytes); run it under ThreadSanitizer (scripts/soak).
//
// Ends with one line of name=value figures; exit status 0 when the program stayed healthy.
#include <OS.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Klapo.h"
#include "KlapoMessages.h"
#include "KlapoPlayer.h"
#include "Session.h"
#include "SoundFixtures.h"
#include "TestSupport.h"
#include "audio/null/NullAudio.h"

using namespace session;

int main(int argc, char** argv)
{
	double seconds = 600;
	for (int i = 1; i < argc; i++) {
		if (strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
			seconds = atof(argv[++i]);
		else {
			fprintf(stderr, "usage: klapo_soak [--seconds N]\n");
			return 2;
		}
	}
	TempFolder folder;
	use_session_environment(folder.Path());
	std::vector<std::string> sounds = write_session_sounds(folder.Path());
	Klapo* app = start_program(sounds);
	if (app == nullptr) {
		printf("soak: the program did not start\n");
		return 1;
	}

	Driver driver(app, sounds, 0x50a4u);
	app->PostMessage(MSG_PLAY);
	bool healthy = testsupport::WaitFor([&] { return app->player->IsPlaying(); }, 10000000);

	const bigtime_t start = system_time();
	const bigtime_t end = start + (bigtime_t)(seconds * 1e6);
	const bigtime_t warmUp = std::min<bigtime_t>((end - start) / 10, 5000000);
	const bigtime_t periodSwitch = 2000000;
	int64 rssStart = -1;
	int64 rssMiddle = -1;
	bigtime_t nextSwitch = start;
	bigtime_t nextReport = start + 10000000;
	bool shortPeriod = true;
	while (healthy && system_time() < end) {
		bigtime_t now = system_time();
		if (now >= nextSwitch) {
			// Slider positions 0 and 0.1: periods of 0 and 1000 microseconds.
			healthy = driver.SetPeriodSlider(shortPeriod ? 0.0f : 0.1f);
			shortPeriod = !shortPeriod;
			nextSwitch = now + periodSwitch;
		}
		if (rssStart < 0 && now >= start + warmUp)
			rssStart = resident_kilobytes();
		if (rssMiddle < 0 && now >= start + (end - start) / 2)
			rssMiddle = resident_kilobytes();
		if (now >= nextReport) {
			printf("soak: %.0f s, %lld actions, rss %lld kB\n", (now - start) / 1e6,
				(long long)driver.Actions(), (long long)resident_kilobytes());
			fflush(stdout);
			nextReport = now + 10000000;
		}
		healthy = healthy && driver.Act();
		if (driver.Actions() % 16 == 0)
			healthy = healthy && driver.Settle();
	}
	healthy = healthy && driver.Settle() && driver.UnmuteAll();

	// The last second of the session is heard: the tracks still sound after all of it.
	std::vector<float> lastSecond(44100 * 2);
	null_audio_capture(lastSecond.data(), 44100);
	testsupport::WaitFor([] { return null_audio_captured_frames() >= 44100; }, 10000000);
	null_audio_capture(nullptr, 0);
	float peak = 0;
	int64 nonFinite = 0;
	for (float v : lastSecond) {
		peak = std::max(peak, std::fabs(v));
		nonFinite += std::isfinite(v) ? 0 : 1;
	}
	if (peak <= 0.01f) {
		// What each track stood at, so that a silent end can be told from a silenced one.
		printf("soak: silent at the end; %lld samples not finite\n", (long long)nonFinite);
		for (int32 i = 0; i < kTrackCount; i++) {
			const Track& track = app->song.tracks[i];
			int32 hits = 0;
			for (int32 step = track.loop.Left(); step <= track.loop.Right(); step++)
				hits += step >= 0 && step < kStepCapacity && track.hits[step] ? 1 : 0;
			printf("soak: track %d muted=%d speed=%.2f trackGain=%.2f "
				"loop=%d..%d hits_in_loop=%d\n", i, (int)track.muted, (float)track.speed,
				(float)track.trackGain, track.loop.Left(), track.loop.Right(), hits);
		}
	}
	int64 rssEnd = resident_kilobytes();
	bool stillPlaying = app->player != nullptr && app->player->IsPlaying();

	close_program(app);

	// Memory is flat when the second half of the run adds no more than a few megabytes: a leak
	// grows all the way, while a sanitizer's own bookkeeping may step up once and stay.
	const int64 growth = rssEnd - rssStart;
	const int64 lateGrowth = rssEnd - rssMiddle;
	const bool flat = rssStart > 0 && rssMiddle > 0 && lateGrowth < 8 * 1024 + rssMiddle / 20;
	printf("soak_seconds=%.0f actions=%lld healthy=%d playing=%d rss_start_kb=%lld "
		"rss_middle_kb=%lld rss_end_kb=%lld rss_growth_kb=%lld rss_late_growth_kb=%lld "
		"sound_peak=%.2f\n", seconds, (long long)driver.Actions(), healthy ? 1 : 0,
		stillPlaying ? 1 : 0, (long long)rssStart, (long long)rssMiddle, (long long)rssEnd,
		(long long)growth, (long long)lateGrowth, peak);
	return healthy && stillPlaying && flat && peak > 0.01f && nonFinite == 0 ? 0 : 1;
}
