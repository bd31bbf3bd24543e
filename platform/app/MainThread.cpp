/*
 * Keeps one process-wide record, guarded by one mutex, through which the main thread, the
 * application's thread and the display back end meet. main_thread_begin opens a run, the two waits
 * sleep on a shared condition until a loop is registered or the run has ended, and main_thread_end
 * clears the record for the next run.
 */
#include "MainThreadState.h"

#include <OS.h>

#include <condition_variable>
#include <mutex>

namespace {

struct MainThreadState {
	std::mutex mutex;
	std::condition_variable changed;
	bool registered = false;
	MainThreadLoop loop{};
	bool ended = false;
	thread_id mainThread = -1;
};

MainThreadState& State()
{
	// Allocated once and not deleted, so a thread that still runs during static destruction finds
	// the mutex intact.
	static MainThreadState* state = new MainThreadState;
	return *state;
}

}  // namespace

void set_main_thread_loop(const MainThreadLoop& loop)
{
	MainThreadState& state = State();
	std::lock_guard<std::mutex> lock(state.mutex);
	if (state.registered || loop.run == nullptr || loop.stop == nullptr)
		return;
	state.loop = loop;
	state.registered = true;
	state.changed.notify_all();
}

bool is_main_thread()
{
	MainThreadState& state = State();
	std::lock_guard<std::mutex> lock(state.mutex);
	return state.mainThread >= 0 && state.mainThread == find_thread(nullptr);
}

void main_thread_begin()
{
	MainThreadState& state = State();
	std::lock_guard<std::mutex> lock(state.mutex);
	state.mainThread = find_thread(nullptr);
	state.ended = false;
}

bool main_thread_wait_for_loop(MainThreadLoop* loop)
{
	MainThreadState& state = State();
	std::unique_lock<std::mutex> lock(state.mutex);
	state.changed.wait(lock, [&] { return state.registered || state.ended; });
	// The end wins over a registered loop: when both are set, the loop is not handed out.
	if (state.ended)
		return false;
	*loop = state.loop;
	return true;
}

void main_thread_wait_for_end()
{
	MainThreadState& state = State();
	std::unique_lock<std::mutex> lock(state.mutex);
	state.changed.wait(lock, [&] { return state.ended; });
}

void main_thread_application_ended()
{
	MainThreadState& state = State();
	MainThreadLoop loop{};
	bool registered;
	{
		std::lock_guard<std::mutex> lock(state.mutex);
		state.ended = true;
		registered = state.registered;
		loop = state.loop;
		state.changed.notify_all();
	}
	// Called with the mutex released, so stop may itself call is_main_thread without deadlocking.
	if (registered)
		loop.stop(loop.context);
}

void main_thread_end()
{
	MainThreadState& state = State();
	std::lock_guard<std::mutex> lock(state.mutex);
	state.registered = false;
	state.loop = MainThreadLoop{};
	state.mainThread = -1;
}
