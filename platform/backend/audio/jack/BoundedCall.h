// A call into a server that may not answer (a JACK server stopped with SIGSTOP, or wedged):
// it runs on a thread of its own, and the caller waits for it only so long.
#pragma once

#include <SupportDefs.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

// Any thread except the audio callback. Runs `call` on a new thread and waits at most `bound`
// microseconds for it to return: true when it did. Otherwise the thread goes on alone, so
// `call` must own (or outlive the program with) everything it touches. The new thread keeps
// the caller's blocked signals.
inline bool call_within(std::function<void()> call, bigtime_t bound)
{
	struct Done {
		std::mutex lock;
		std::condition_variable changed;
		bool done = false;
	};
	auto done = std::make_shared<Done>();
	try {
		std::thread([done, call = std::move(call)] {
			call();
			std::lock_guard<std::mutex> hold(done->lock);
			done->done = true;
			done->changed.notify_all();
		}).detach();
	} catch (const std::system_error&) {
		return false;  // no thread to be had: the call was not made
	}
	std::unique_lock<std::mutex> hold(done->lock);
	return done->changed.wait_for(hold, std::chrono::microseconds(bound),
		[&] { return done->done; });
}
