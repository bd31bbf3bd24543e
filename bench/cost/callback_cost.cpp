// cost_callback [--seconds N]: what the audio callback itself costs under a soak-like load.
// The whole program runs (headless display) while a driver thread acts like a restless user
// (drawing, transforms, loop drags, syncs, loads, zooms, option sliders) and the micropulse
// period switches between 0 and 1 ms; a device thread of our own pulls 512-frame buffers on
// the clock, as a sound card would, and times each call of the mixer's render callback.
//
// Last line: callback_max_pct (largest run time as a share of the buffer period, wall clock),
// callback_max_cpu_pct (the same in the thread's own CPU time, without preemption),
// callback_p99_pct, callbacks_over_half (count above 50 %), callbacks, buffer_us, target_met
// (max under 10 % and none over half).
#include <OS.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <vector>

#include "GameMixer.h"
#include "Klapo.h"
#include "KlapoMessages.h"
#include "KlapoPlayer.h"
#include "Session.h"
#include "SoundFixtures.h"
#include "TestSupport.h"
#include "audio/offline/OfflineAudio.h"

namespace {

constexpr int32 kFrames = 512;
constexpr int32 kRate = 44100;
// The offline device's clock starts at one second.
constexpr bigtime_t kClockStart = 1000000;

int64 now_ns(clockid_t clock = CLOCK_MONOTONIC)
{
	timespec t;
	clock_gettime(clock, &t);
	return (int64)t.tv_sec * 1000000000 + t.tv_nsec;
}

bigtime_t time_of_frame(int64 frame)
{
	return kClockStart + (bigtime_t)((double)frame * 1e6 / kRate + 0.5);
}

}  // namespace

int main(int argc, char** argv)
{
	double seconds = 30;
	for (int i = 1; i < argc; i++) {
		if (strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
			seconds = atof(argv[++i]);
		else {
			fprintf(stderr, "usage: cost_callback [--seconds N]\n");
			return 2;
		}
	}
	TempFolder folder;
	session::use_session_environment(folder.Path());
	// Nothing pulls the offline device by itself: the thread below is the sound card.
	setenv("KLAPO_AUDIO", "offline", 1);
	std::vector<std::string> sounds = session::write_session_sounds(folder.Path());
	Klapo* app = session::start_program(sounds);
	if (app == nullptr) {
		printf("cost_callback: the program did not start\n");
		return 1;
	}

	GameMixer* mixer = GameMixer::Default();
	const int64 periodNs = (int64)kFrames * 1000000000 / kRate;
	std::atomic<bool> quit{false};
	std::vector<int64> costs;
	std::vector<int64> cpuCosts;
	costs.reserve((size_t)(seconds * kRate / kFrames) + 1000);
	std::thread device([&] {
		// A sound card's thread runs ahead of everything else where the system allows it.
		sched_param priority = {};
		priority.sched_priority = 10;
		pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority);
		std::vector<float> buffer(kFrames * 2);
		int64 frame = 0;
		bigtime_t due = system_time();
		while (!quit) {
			int64 start = now_ns();
			int64 cpuStart = now_ns(CLOCK_THREAD_CPUTIME_ID);
			mixer->Render(buffer.data(), kFrames, time_of_frame(frame));
			cpuCosts.push_back(now_ns(CLOCK_THREAD_CPUTIME_ID) - cpuStart);
			costs.push_back(now_ns() - start);
			frame += kFrames;
			// Commands posted until the next buffer carry its time, as the offline device does.
			offline_audio_set_stamp_time(time_of_frame(frame));
			mixer->Collect();
			due += kFrames * 1000000LL / kRate;
			snooze_until(due, B_SYSTEM_TIMEBASE);
		}
	});

	session::Driver driver(app, sounds, 0xc057u);
	app->PostMessage(MSG_PLAY);
	const bigtime_t end = system_time() + (bigtime_t)(seconds * 1e6);
	bigtime_t nextSwitch = 0;
	bool shortPeriod = true;
	bool healthy = true;
	while (healthy && system_time() < end) {
		if (system_time() >= nextSwitch) {
			healthy = driver.SetPeriodSlider(shortPeriod ? 0.0f : 0.1f);
			shortPeriod = !shortPeriod;
			nextSwitch = system_time() + 2000000;
		}
		healthy = driver.Act();
		if (driver.Actions() % 16 == 0)
			healthy = healthy && driver.Settle();
	}
	quit = true;
	device.join();
	session::close_program(app);

	std::vector<int64> sorted = costs;
	std::sort(sorted.begin(), sorted.end());
	const double maxPct = sorted.empty() ? 0 : 100.0 * (double)sorted.back() / (double)periodNs;
	const double p99Pct = sorted.empty()
		? 0 : 100.0 * (double)sorted[sorted.size() * 99 / 100] / (double)periodNs;
	const int64 worstCpu = cpuCosts.empty() ? 0 : *std::max_element(cpuCosts.begin(), cpuCosts.end());
	int64 overHalf = 0;
	for (int64 cost : costs)
		overHalf += cost * 2 > periodNs ? 1 : 0;
	printf("callback_max_pct=%.2f callback_max_cpu_pct=%.2f callback_p99_pct=%.3f "
		"callbacks_over_half=%lld callbacks=%zu buffer_us=%lld actions=%lld target_met=%d\n",
		maxPct, 100.0 * (double)worstCpu / (double)periodNs, p99Pct, (long long)overHalf,
		costs.size(), (long long)(periodNs / 1000), (long long)driver.Actions(),
		maxPct < 10.0 && overHalf == 0 ? 1 : 0);
	return healthy ? 0 : 1;
}
