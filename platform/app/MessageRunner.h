// Posts a copy of a message to a target every interval, count times or (count -1) forever.
// Deleting the runner stops it from any thread, also from the target's own thread; no copy is
// posted after the destructor has returned.
//
// The runner has no thread: the target looper keeps its schedule and queues each copy from its
// own loop. A target that is busy past several intervals gets one copy when it is free again,
// never a burst; a full queue drops the copy and the schedule goes on. A target that is not yet
// running gets its copies once it runs; one that is gone (at construction or later) gets none.
#pragma once

#include <Messenger.h>
#include <OS.h>
#include <SupportDefs.h>

class BMessage;

class BMessageRunner {
public:
	// Any thread. The first copy goes out one interval after construction.
	BMessageRunner(BMessenger target, const BMessage* message, bigtime_t interval,
		int32 count = -1);
	BMessageRunner(BMessenger target, const BMessage& message, bigtime_t interval,
		int32 count = -1);
	// Any thread.
	~BMessageRunner();

	// Any thread. B_OK, or B_BAD_VALUE for no message, a count of 0 or an interval <= 0.
	status_t InitCheck() const;

	// Any thread. The next copy goes out one new interval from now.
	status_t SetInterval(bigtime_t interval);
	// Any thread. Copies still to send (-1: forever).
	status_t SetCount(int32 count);
	status_t GetInfo(bigtime_t* interval, int32* count) const;

	BMessageRunner(const BMessageRunner&) = delete;
	BMessageRunner& operator=(const BMessageRunner&) = delete;

private:
	struct State;
	void Start(BMessenger target, const BMessage* message, bigtime_t interval, int32 count);

	State* fState;
};
