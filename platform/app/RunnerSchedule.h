// The schedule of one message runner. The target looper keeps it: its loop waits for its queue
// or the earliest deadline of its runners, and queues each copy itself when it falls due, so a
// runner costs no thread and no wake-up beyond the target's own.
#pragma once

#include <Message.h>
#include <OS.h>
#include <SupportDefs.h>

#include <mutex>

class BHandler;

struct RunnerSchedule {
	explicit RunnerSchedule(BHandler* target) : handler(target) {}

	// Target's loop, under its queue lock. Sets *copy to a copy that is due at `now` (nullptr
	// when none is; the caller owns it) and moves the schedule on; returns when the next copy
	// is due, or B_INFINITE_TIMEOUT when none will be.
	bigtime_t TakeDue(bigtime_t now, BMessage** copy);

	BHandler* const handler;  // nullptr: the preferred handler, as BMessenger sends it

	mutable std::mutex mutex;  // taken after the target's queue lock, never before it
	BMessage message;
	bigtime_t interval = 0;
	int32 count = 0;
	bigtime_t next = 0;
};
