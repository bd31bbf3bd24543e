// Runs a piece of test code on a helper thread and fails the test, instead of hanging, when it
// does not finish in time. A deadlocked helper cannot be joined, so the process then ends at
// once with a clear message.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

struct DeadlineState {
	std::mutex mutex;
	std::condition_variable done;
	bool finished = false;
};

// true when body finished within the time.
inline bool finishes_within(std::chrono::milliseconds limit, std::function<void()> body)
{
	auto state = std::make_shared<DeadlineState>();
	std::thread worker([state, body] {
		body();
		std::lock_guard<std::mutex> lock(state->mutex);
		state->finished = true;
		state->done.notify_all();
	});
	std::unique_lock<std::mutex> lock(state->mutex);
	bool finished = state->done.wait_for(lock, limit, [&] { return state->finished; });
	lock.unlock();
	if (finished) {
		worker.join();
		return true;
	}
	worker.detach();
	return false;
}

// Fails and ends the process when body deadlocks.
#define RUN_WITHIN(limitMs, ...) \
	do { \
		if (!finishes_within(std::chrono::milliseconds(limitMs), __VA_ARGS__)) { \
			ADD_FAILURE() << "did not finish within " << limitMs << " ms (deadlock?)"; \
			fprintf(stderr, "deadlock: giving up\n"); \
			fflush(stderr); \
			std::_Exit(1); \
		} \
	} while (0)
