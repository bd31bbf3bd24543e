// A handler: an object that receives messages in a looper's thread.
#pragma once

#include <OS.h>
#include <SupportDefs.h>

#include <atomic>
#include <string>

class BLooper;
class BMessage;

class BHandler {
public:
	explicit BHandler(const char* name = nullptr);
	virtual ~BHandler();

	// Looper thread, with the looper locked. The default does nothing.
	virtual void MessageReceived(BMessage* message);

	// Any thread. The looper the handler was added to (a looper is its own), or nullptr.
	BLooper* Looper() const;

	// Any thread that owns the handler.
	void SetName(const char* name);
	const char* Name() const;

	// Any thread: lock and unlock the handler's looper (false / error when it has none or is gone).
	bool LockLooper(const char* file = __builtin_FILE(), int line = __builtin_LINE());
	status_t LockLooperWithTimeout(bigtime_t timeout, const char* file = __builtin_FILE(),
		int line = __builtin_LINE());
	void UnlockLooper();

private:
	friend class BLooper;

	std::atomic<BLooper*> fLooper;
	std::string fName;
};
