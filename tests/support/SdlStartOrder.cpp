// Loaded with LD_PRELOAD into the real program by the end-to-end suite: catches two threads
// inside SDL's start-up bookkeeping at once (SDL_InitSubSystem, SDL_QuitSubSystem, SDL_SetHint,
// SDL_ResetHint), which SDL does not guard and which then frees the event queue or the hint
// lists under the other thread's feet.
//
// Such an overlap is rare by itself: the display's video start on the main thread and the audio
// device's start on the application thread have to meet within microseconds. So the first
// SDL_InitSubSystem of video or audio stays inside for up to a second, until a call from another
// thread arrives. When the program serialises those calls the other thread cannot arrive and
// the wait runs out; when it does not, the other thread walks in and the overlap is reported on
// standard error as "sdl start order: CALL on one thread while CALL on another".
#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace {

constexpr uint32_t kInitAudio = 0x10;  // SDL_INIT_AUDIO
constexpr uint32_t kInitVideo = 0x20;  // SDL_INIT_VIDEO
constexpr int64_t kHoldNs = 1000000000;

std::atomic<int> sInside{0};
std::atomic<const char*> sInsideCall{nullptr};
std::atomic<pthread_t> sInsideThread{};
std::atomic<bool> sHeldOnce{false};
std::atomic<bool> sOtherArrived{false};

int64_t monotonic_ns()
{
	struct timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	return (int64_t)now.tv_sec * 1000000000LL + now.tv_nsec;
}

template <typename Function>
Function real(const char* name)
{
	return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// Counts one call in; reports when another thread's call is inside already.
void enter(const char* call)
{
	if (sInside.fetch_add(1) > 0) {
		const char* other = sInsideCall.load();
		if (!pthread_equal(sInsideThread.load(), pthread_self())) {
			sOtherArrived.store(true);
			fprintf(stderr, "sdl start order: %s on one thread while %s on another\n", call,
				other != nullptr ? other : "?");
		}
		return;
	}
	sInsideCall.store(call);
	sInsideThread.store(pthread_self());
}

void leave()
{
	sInside.fetch_sub(1);
}

// The first start of video or audio waits inside for another thread's call.
void hold_first_start(uint32_t flags)
{
	if ((flags & (kInitAudio | kInitVideo)) == 0 || sHeldOnce.exchange(true))
		return;
	const int64_t deadline = monotonic_ns() + kHoldNs;
	while (!sOtherArrived.load() && monotonic_ns() < deadline)
		usleep(200);
}

}  // namespace

extern "C" {

int SDL_InitSubSystem(uint32_t flags)
{
	static auto next = real<int (*)(uint32_t)>("SDL_InitSubSystem");
	enter("SDL_InitSubSystem");
	hold_first_start(flags);
	int result = next(flags);
	leave();
	return result;
}

void SDL_QuitSubSystem(uint32_t flags)
{
	static auto next = real<void (*)(uint32_t)>("SDL_QuitSubSystem");
	enter("SDL_QuitSubSystem");
	next(flags);
	leave();
}

int SDL_SetHint(const char* name, const char* value)
{
	static auto next = real<int (*)(const char*, const char*)>("SDL_SetHint");
	enter("SDL_SetHint");
	int result = next(name, value);
	leave();
	return result;
}

int SDL_ResetHint(const char* name)
{
	static auto next = real<int (*)(const char*)>("SDL_ResetHint");
	enter("SDL_ResetHint");
	int result = next(name);
	leave();
	return result;
}

}  // extern "C"
