// A steady sink for timing tests and benchmarks, loaded with LD_PRELOAD beside SDL's disk audio
// driver.
//
// The disk driver writes a buffer, then sleeps whole milliseconds (11 for 512 frames at 44.1
// kHz, not 11.61), so its stream runs some 5 % fast and wanders by every late wake-up: a
// capture's frame index is no clock. This library takes over the sleeps of SDL's playback
// thread and ends each one at an absolute deadline one buffer after the last, counted from the
// first, the way a sound card's own clock drains its buffers. A late wake-up is caught up at the
// next buffer instead of moving all later ones, so frame n of the capture leaves at
// start + n / rate (plus the one wake-up's jitter of its buffer), and onset frames measure time.
//
// KLAPO_STEADY_SINK="FRAMES/RATE" gives the buffer (default 512/44100). Other threads' sleeps
// pass through untouched.
#include <dlfcn.h>
#include <sys/prctl.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

using NanosleepFunction = int (*)(const struct timespec*, struct timespec*);

int64_t monotonic_ns()
{
	struct timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	return (int64_t)now.tv_sec * 1000000000LL + now.tv_nsec;
}

bool is_sdl_playback_thread()
{
	char name[32] = {};
	prctl(PR_GET_NAME, name, 0, 0, 0);
	return strncmp(name, "SDLAudioP", 9) == 0;
}

struct Pace {
	int64_t frames = 512;
	int64_t rate = 44100;
};

Pace read_pace()
{
	Pace pace;
	const char* text = getenv("KLAPO_STEADY_SINK");
	long long frames = 0, rate = 0;
	if (text != nullptr && sscanf(text, "%lld/%lld", &frames, &rate) == 2 && frames > 0
		&& rate > 0) {
		pace.frames = frames;
		pace.rate = rate;
	}
	return pace;
}

// The playback thread's schedule: when its first buffer was written and how many since.
thread_local int64_t tStartNs = -1;
thread_local int64_t tBuffers = 0;

}  // namespace

extern "C" int nanosleep(const struct timespec* request, struct timespec* remaining)
{
	static NanosleepFunction real = (NanosleepFunction)dlsym(RTLD_NEXT, "nanosleep");
	if (!is_sdl_playback_thread())
		return real(request, remaining);
	static const Pace pace = read_pace();
	if (tStartNs < 0)
		tStartNs = monotonic_ns();
	tBuffers++;
	int64_t dueNs = tStartNs + tBuffers * pace.frames * 1000000000LL / pace.rate;
	// A stall of a second or more (a stopped machine) starts the schedule afresh rather than
	// rushing out everything it missed.
	if (monotonic_ns() - dueNs > 1000000000LL) {
		tStartNs = monotonic_ns();
		tBuffers = 0;
		return 0;
	}
	struct timespec due = {(time_t)(dueNs / 1000000000LL), (long)(dueNs % 1000000000LL)};
	while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
	}
	if (remaining != nullptr)
		*remaining = {0, 0};
	return 0;
}
