#include <MessageRunner.h>

#include <Handler.h>
#include <Looper.h>
#include <Message.h>

#include "RunnerSchedule.h"

#include <memory>

// The target looper keeps the schedule and queues the copies from its own loop (every target
// is a looper of this process). The runner only holds the schedule and the target's address,
// which it hands to the looper registry, never dereferences: the target may be gone.
struct BMessageRunner::State {
	std::shared_ptr<RunnerSchedule> schedule;
	const BLooper* target = nullptr;  // nullptr: no live target at construction, posts nothing
	status_t status = B_NO_INIT;
};

namespace {

bigtime_t Later(bigtime_t time, bigtime_t interval)
{
	return time > B_INFINITE_TIMEOUT - interval ? B_INFINITE_TIMEOUT : time + interval;
}

}  // namespace

bigtime_t RunnerSchedule::TakeDue(bigtime_t now, BMessage** copy)
{
	std::lock_guard<std::mutex> lock(mutex);
	if (count == 0)
		return B_INFINITE_TIMEOUT;
	if (now < next)
		return next;
	*copy = new BMessage(message);
	if (count > 0)
		count--;
	next = Later(next, interval);
	if (next <= now)
		next = Later(now, interval);  // fell behind: one copy, never a burst
	return count == 0 ? B_INFINITE_TIMEOUT : next;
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
	BLooper* looper = nullptr;
	BHandler* handler = target.Target(&looper);
	auto schedule = std::make_shared<RunnerSchedule>(handler);
	schedule->message = *message;
	schedule->interval = interval;
	schedule->count = count;
	schedule->next = Later(system_time(), interval);
	fState->schedule = schedule;
	fState->status = B_OK;
	// A target that is already gone is not an error: the copies just go nowhere.
	if (looper != nullptr && BLooper::AddRunnerIfAlive(looper, std::move(schedule)))
		fState->target = looper;
}

BMessageRunner::~BMessageRunner()
{
	// Takes the target's queue lock, never its looper lock: the caller may be the target's
	// own thread, or another thread may hold the target locked while it waits for us.
	if (fState->target != nullptr)
		BLooper::RemoveRunnerIfAlive(fState->target, fState->schedule.get());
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
	if (fState->status != B_OK)
		return fState->status;
	{
		std::lock_guard<std::mutex> lock(fState->schedule->mutex);
		fState->schedule->interval = interval;
		fState->schedule->next = Later(system_time(), interval);
	}
	if (fState->target != nullptr)
		BLooper::WakeIfAlive(fState->target);
	return B_OK;
}

status_t BMessageRunner::SetCount(int32 count)
{
	if (count < -1)
		return B_BAD_VALUE;
	if (fState->status != B_OK)
		return fState->status;
	{
		std::lock_guard<std::mutex> lock(fState->schedule->mutex);
		fState->schedule->count = count;
	}
	if (fState->target != nullptr)
		BLooper::WakeIfAlive(fState->target);
	return B_OK;
}

status_t BMessageRunner::GetInfo(bigtime_t* interval, int32* count) const
{
	if (fState->status != B_OK)
		return fState->status;
	std::lock_guard<std::mutex> lock(fState->schedule->mutex);
	if (interval != nullptr)
		*interval = fState->schedule->interval;
	if (count != nullptr)
		*count = fState->schedule->count;
	return B_OK;
}
