// Hand-over of the main thread from BApplication::Run to the display back end.
//
// BApplication::Run is called on the main thread. It starts the application's looper, then
// waits until either the application has quit or a main-thread loop has been registered.
// When one is registered, Run calls loop.run(context) on the main thread; run must return
// once loop.stop(context) has been called. When the application's loop ends, loop.stop(context)
// is called (from the application's thread, or from the main thread): stop may come before
// run has started or while it runs, so the back end keeps a flag that run checks, and wakes
// the main thread. Afterwards Run quits whatever windows and loopers are still alive (without
// asking them), waits for the application's thread and returns.
#pragma once

#include <Assert.h>

struct MainThreadLoop {
	void (*run)(void* context);
	void (*stop)(void* context);
	void* context;
};

// Display back end, any thread, once per run of BApplication::Run (later calls are ignored
// until Run has returned).
void set_main_thread_loop(const MainThreadLoop& loop);

// Any thread. Whether the thread calling is the one BApplication::Run was called on.
bool is_main_thread();

// Checks (in KLAPO_CHECKS builds) that the calling thread is the main thread; a failure names
// the caller's file and line.
inline void AssertMainThread(const char* file = __builtin_FILE(), int line = __builtin_LINE(),
	const char* function = __builtin_FUNCTION())
{
#if KLAPO_CHECKS
	if (!is_main_thread())
		klapo_assert_failed("the calling thread is the main thread", file, line, function);
#else
	(void)file;
	(void)line;
	(void)function;
#endif
}
