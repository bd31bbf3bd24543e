// cost_cpu [--seconds N] [--period US] [--audio NAME]: CPU of the whole program while eight tracks hit every
// step at a micropulse period of 10 ms (or US microseconds; 0 is the slider's left end, where
// the clock waits its shortest period), against the same process stopped. The program runs as the real
// one does, on the headless display (drawing into its windows, cursors every 50 ms) and the
// clock-paced null audio device (a callback thread mixing every buffer); only the hand-over of
// finished frames to a screen is missing. CPU comes from /proc/self/stat over N seconds each.
// --audio plays through another back end (KLAPO_AUDIO's names, e.g. jack) instead.
//
// Last line: cpu_stopped_pct, cpu_playing_pct (of one core), cpu_playing_added_pct, seconds,
// period_us, hits_per_track_per_s, target_met (playing under 5 %, or under 10 % at a period
// below 10 ms).
#include <OS.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "Klapo.h"
#include "KlapoMessages.h"
#include "KlapoPlayer.h"
#include "Session.h"
#include "SoundFixtures.h"
#include "TestSupport.h"

namespace {

// User and system time of this process so far, in seconds.
double cpu_seconds()
{
	FILE* stat = fopen("/proc/self/stat", "r");
	if (stat == nullptr)
		return 0;
	char text[2048];
	size_t length = fread(text, 1, sizeof(text) - 1, stat);
	fclose(stat);
	text[length] = '\0';
	// Fields 14 and 15 (utime, stime) come after the command name's closing parenthesis.
	const char* after = strrchr(text, ')');
	if (after == nullptr)
		return 0;
	unsigned long long utime = 0, stime = 0;
	sscanf(after + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime);
	return (double)(utime + stime) / (double)sysconf(_SC_CLK_TCK);
}

// CPU share of one core over `seconds`; meanwhile counts the steps track 0's playhead enters
// (it is looked at every 100 ms, well within one pass of its loop).
double cpu_percent_over(double seconds, const Track& track, double* stepsPerSecond)
{
	double before = cpu_seconds();
	bigtime_t start = system_time();
	bigtime_t end = start + (bigtime_t)(seconds * 1e6);
	double steps = 0;
	float last = track.position;
	while (system_time() < end) {
		snooze(100000);
		float now = track.position;
		double moved = (double)now - (double)last;
		if (moved < 0)
			moved += track.loop.Length() + 1;
		steps += moved;
		last = now;
	}
	double wall = (system_time() - start) / 1e6;
	*stepsPerSecond = steps / wall;
	return 100.0 * (cpu_seconds() - before) / wall;
}

}  // namespace

int main(int argc, char** argv)
{
	double seconds = 20;
	int64 period = 10000;
	const char* audio = nullptr;
	for (int i = 1; i < argc; i++) {
		if (strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
			seconds = atof(argv[++i]);
		else if (strcmp(argv[i], "--period") == 0 && i + 1 < argc)
			period = atoll(argv[++i]);
		else if (strcmp(argv[i], "--audio") == 0 && i + 1 < argc)
			audio = argv[++i];
		else {
			fprintf(stderr, "usage: cost_cpu [--seconds N] [--period US] [--audio NAME]\n");
			return 2;
		}
	}
	TempFolder folder;
	session::use_session_environment(folder.Path());
	if (audio != nullptr)
		setenv("KLAPO_AUDIO", audio, 1);
	std::vector<std::string> sounds = session::write_session_sounds(folder.Path(), 1.0);
	Klapo* app = session::start_program(sounds);
	if (app == nullptr) {
		printf("cost_cpu: the program did not start\n");
		return 1;
	}
	// Every step of every track holds a hit, as a fully drawn event curve gives.
	for (Track& track : app->song.tracks) {
		for (int32 s = 0; s < kStepCount; s++)
			track.hits[s] = 1;
	}
	app->player->SetMPulseSpeed(period);

	snooze(2000000);
	double idleSteps = 0;
	double stopped = cpu_percent_over(seconds, app->song.tracks[0], &idleSteps);

	app->PostMessage(MSG_PLAY);
	testsupport::WaitFor([&] { return app->player->IsPlaying(); });
	snooze(1000000);
	// Speed 0.5: a new step, and so a hit, every second pulse.
	double hitsPerSecond = 0;
	double playing = cpu_percent_over(seconds, app->song.tracks[0], &hitsPerSecond);

	session::close_program(app);
	const double target = period < 10000 ? 10.0 : 5.0;
	printf("cpu_stopped_pct=%.2f cpu_playing_pct=%.2f cpu_playing_added_pct=%.2f seconds=%.0f "
		"period_us=%lld hits_per_track_per_s=%.1f target_met=%d\n", stopped, playing,
		playing - stopped, seconds, (long long)period, hitsPerSecond, playing < target ? 1 : 0);
	return 0;
}
