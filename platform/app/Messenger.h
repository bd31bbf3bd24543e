// A messenger: an address (a handler in a looper) that messages can be sent to from any thread,
// safely also after the target is gone.
#pragma once

#include <OS.h>
#include <SupportDefs.h>

class BHandler;
class BLooper;
class BMessage;

class BMessenger {
public:
	BMessenger();
	// Any thread. Targets handler in its looper; with handler nullptr, looper's preferred handler
	// (or the looper itself). *result (may be nullptr): B_OK; B_BAD_VALUE for no target or a
	// handler that belongs to no looper; B_MISMATCHED_VALUES when handler is not in looper.
	BMessenger(const BHandler* handler, const BLooper* looper = nullptr,
		status_t* result = nullptr);
	BMessenger(const BMessenger& other);
	BMessenger& operator=(const BMessenger& other);
	~BMessenger();

	// Any thread. Whether the target looper still exists.
	bool IsValid() const;
	bool IsTargetLocal() const { return true; }
	// Any thread. The target handler (nullptr for the preferred handler) and its looper.
	BHandler* Target(BLooper** looper) const;
	// Any thread. Locks the target looper; false when it is gone.
	bool LockTarget(const char* file = __builtin_FILE(), int line = __builtin_LINE()) const;
	status_t LockTargetWithTimeout(bigtime_t timeout, const char* file = __builtin_FILE(),
		int line = __builtin_LINE()) const;

	// Any thread. Posts a copy asynchronously. B_BAD_PORT_ID when the target is gone,
	// B_WOULD_BLOCK when its queue is full. replyTo and timeout are accepted and ignored.
	status_t SendMessage(uint32 command, BHandler* replyTo = nullptr) const;
	status_t SendMessage(BMessage* message, BHandler* replyTo = nullptr,
		bigtime_t timeout = B_INFINITE_TIMEOUT) const;
	// Any thread. As SendMessage, but a message with the same `what` for the same target that
	// still waits in the queue is replaced by this one (for a periodic state, such as cursors).
	status_t SendMessageReplacing(BMessage* message) const;

	bool operator==(const BMessenger& other) const;
	bool operator!=(const BMessenger& other) const { return !(*this == other); }

private:
	BHandler* fHandler;
	BLooper* fLooper;
};
