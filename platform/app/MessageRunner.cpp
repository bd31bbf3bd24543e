#include <MessageRunner.h>

#include <Message.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

// Each runner has a small thread of its own that sleeps on a condition variable between posts.
// Posting goes through the messenger (queue only, never the target's lock), so the destructor
// can stop and join the thread from any thread, the target's own included.
struct BMessageRunner::State {
	std::mutex mutex;
	std::condition_variable wake;
	BMessenger target;
	BMessage message;
	bigtime_t interval = 0;
	int32 count = 0;
	bigtime_t next = 0;
	bool stop = false;
	thread_id thread = -1;
	status_t status = B_NO_INIT;
};

int32 BMessageRunner::RunThread(void* data)
{
	auto* state = static_cast<State*>(data);
	std::unique_lock<std::mutex> lock(state->mutex);
	while (!state->stop && state->count != 0) {
		bigtime_t now = system_time();
		if (now < state->next) {
			state->wake.wait_for(lock, std::chrono::microseconds(state->next - now));
			continue;  // woken early, stopped, or the interval changed: look again
		}
		// Post while holding our own mutex: the destructor waits for it, so no copy goes out
		// after the destructor has returned. SendMessage never blocks.
		state->target.SendMessage(&state->message);
		if (state->count > 0)
			state->count--;
		state->next += state->interval;
		if (state->next < now)
			state->next = now + state->interval;  // fell behind: do not post a burst
	}
	return B_OK;
}

BMessageRunner::BMessageRunner(BMessenger target, const BMessage* message, bigtime_t interval,
	int32 count)
	: fState(new State)
{
	Start(target, message, interval, count);
}

BMessageRunner::BMessageRunner(BMessenger target, const BMessage& message, bigtime_t interval,
	int32 count)
	: fState(new State)
{
	Start(target, &message, interval, count);
}

void BMessageRunner::Start(BMessenger target, const BMessage* message, bigtime_t interval,
	int32 count)
{
	if (message == nullptr || interval <= 0 || count == 0 || count < -1) {
		fState->status = B_BAD_VALUE;
		return;
	}
	fState->target = target;
	fState->message = *message;
	fState->interval = interval;
	fState->count = count;
	fState->next = system_time() + interval;
	thread_id thread = spawn_thread(RunThread, "message runner", B_NORMAL_PRIORITY, fState);
	if (thread < 0) {
		fState->status = thread;
		return;
	}
	fState->thread = thread;
	fState->status = B_OK;
	resume_thread(thread);
}

BMessageRunner::~BMessageRunner()
{
	{
		std::lock_guard<std::mutex> lock(fState->mutex);
		fState->stop = true;
		fState->wake.notify_all();
	}
	if (fState->thread >= 0)
		wait_for_thread(fState->thread, nullptr);
	delete fState;
}

status_t BMessageRunner::InitCheck() const
{
	return fState->status;
}

status_t BMessageRunner::SetInterval(bigtime_t interval)
{
	if (interval <= 0)
		return B_BAD_VALUE;
	std::lock_guard<std::mutex> lock(fState->mutex);
	if (fState->status != B_OK)
		return fState->status;
	fState->interval = interval;
	fState->next = system_time() + interval;
	fState->wake.notify_all();
	return B_OK;
}

status_t BMessageRunner::SetCount(int32 count)
{
	if (count < -1)
		return B_BAD_VALUE;
	std::lock_guard<std::mutex> lock(fState->mutex);
	if (fState->status != B_OK)
		return fState->status;
	fState->count = count;
	fState->wake.notify_all();
	return B_OK;
}

status_t BMessageRunner::GetInfo(bigtime_t* interval, int32* count) const
{
	std::lock_guard<std::mutex> lock(fState->mutex);
	if (fState->status != B_OK)
		return fState->status;
	if (interval != nullptr)
		*interval = fState->interval;
	if (count != nullptr)
		*count = fState->count;
	return B_OK;
}
