// A looper: a thread of its own that takes posted messages in order and hands each to its
// target handler with the looper locked. The looper is itself a handler. It also keeps the
// schedules of the message runners that target it, and queues their copies as they fall due.
//
// Life cycle. A looper is created with new, locked by the thread that creates it (so it can be
// set up undisturbed); Run() releases that lock and starts its thread. It ends when it quits:
// B_QUIT_REQUESTED addressed to it runs QuitRequested(), and on true the loop ends; Quit() ends
// it directly. A looper that has quit deletes itself (BApplication excepted: it ends its loop
// and is deleted by its owner). A looper whose Run() was never called is deleted by Quit() at
// once, or with delete.
//
// Lock() on a looper that is gone returns false without touching freed memory: every live
// looper is kept in a registry and the pointer is checked there first.
#pragma once

#include <Assert.h>
#include <Handler.h>
#include <OS.h>
#include <SupportDefs.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class BMessage;
class BMessenger;
struct RunnerSchedule;

#define B_LOOPER_PORT_DEFAULT_CAPACITY 200

class BLooper : public BHandler {
public:
	// Any thread. portCapacity bounds the queue: once that many messages wait, PostMessage
	// returns B_WOULD_BLOCK instead of growing the queue (it never blocks the poster).
	explicit BLooper(const char* name = nullptr, int32 priority = B_NORMAL_PRIORITY,
		int32 portCapacity = B_LOOPER_PORT_DEFAULT_CAPACITY);
	// Any thread, on a looper that does not run (never Run, or after its loop has ended).
	~BLooper() override;

	// Any thread, on a looper known to exist (use BMessenger when it may be gone). Queue a copy
	// of the message (or a message with just `what`) and return at once.
	// handler nullptr: the preferred handler when there is one, else the looper itself (a
	// B_QUIT_REQUESTED without a handler always goes to the looper). A handler must belong to
	// this looper (else B_MISMATCHED_VALUES). replyTo is accepted and ignored.
	// B_WOULD_BLOCK when the queue is full (B_QUIT_REQUESTED is always queued).
	status_t PostMessage(uint32 command);
	status_t PostMessage(BMessage* message);
	status_t PostMessage(uint32 command, BHandler* handler, BHandler* replyTo = nullptr);
	status_t PostMessage(BMessage* message, BHandler* handler, BHandler* replyTo = nullptr);

	// Any thread; for the window class (coalesced mouse moves). When a message with the same
	// `what` for the same handler still waits in the queue, its copy is replaced in place by a
	// copy of this one; otherwise this works like PostMessage(message, handler).
	status_t PostMessageReplacing(BMessage* message, BHandler* handler);

	// Looper thread, locked. Hands the message to the handler: B_QUIT_REQUESTED for the looper
	// itself runs QuitRequested() and, on true, Quit(); everything else goes to the handler's
	// MessageReceived. Overrides pass what they do not handle on to this one.
	virtual void DispatchMessage(BMessage* message, BHandler* handler);
	// Looper thread, locked. The default does nothing.
	void MessageReceived(BMessage* message) override;

	// Looper thread. The message being dispatched (owned by the looper), or nullptr.
	BMessage* CurrentMessage() const;
	// Looper thread. Takes the current message over; the caller deletes it.
	BMessage* DetachCurrentMessage();

	// Any thread holding the lock. A handler belongs to at most one looper.
	void AddHandler(BHandler* handler);
	bool RemoveHandler(BHandler* handler);
	int32 CountHandlers() const;
	BHandler* HandlerAt(int32 index) const;
	int32 IndexOf(BHandler* handler) const;

	// Any thread holding the lock. The target of messages posted without a handler.
	void SetPreferredHandler(BHandler* handler);
	BHandler* PreferredHandler() const;

	// Any thread, once. Releases the creating thread's first lock (if it still holds it) and
	// starts the looper's thread; returns its id (or an error).
	virtual thread_id Run();
	// Any thread. From the looper's own thread (inside a dispatch): the loop ends after the
	// current message and the looper deletes itself. From another thread: takes the lock
	// (the caller may already hold it), tells the loop to end, releases the caller's lock and
	// waits for the looper's thread to end; the looper is gone when Quit returns.
	virtual void Quit();
	// Looper thread, locked. Whether the looper agrees to quit; the default says true.
	virtual bool QuitRequested();

	// Any thread. Recursive lock: the holder may take it again and must release it as often.
	// false / an error once the looper is gone, also while waiting for it. Unlike the other
	// members, Lock and LockWithTimeout may be called through a pointer to a looper that has
	// been deleted: they look the pointer up among the live loopers before touching it.
	// In checked builds the lock also keeps the rank order (LockRank.h): taking it while this
	// thread holds a lock of the same or a higher rank stops the program; a timed wait that
	// gives up says which thread holds the lock and where that thread took it. file and line
	// are the caller's, for those messages.
	bool Lock(const char* file = __builtin_FILE(), int line = __builtin_LINE());
	void Unlock();
	status_t LockWithTimeout(bigtime_t timeout, const char* file = __builtin_FILE(),
		int line = __builtin_LINE());
	// The creating thread, before Run(). The lock's place in the rank order (LockRank.h) and
	// its name in the checks' messages (a literal); a looper starts as kLockRankLooper.
	void SetLockRank(int32 rank, const char* name);
	// Any thread. Whether the calling thread holds the lock.
	bool IsLocked() const;
	thread_id LockingThread() const;
	int32 CountLocks() const;

	// Any thread. The looper's thread id, or B_ERROR before Run().
	thread_id Thread() const;
	// Any thread. Messages waiting in the queue.
	int32 CountQueuedMessages() const;
	// Any thread; for a modal wait on this looper's thread (BAlert::Go). From now on every
	// B_QUIT_REQUESTED queued for this looper calls `hook` on the posting thread, so that the
	// wait can end and the loop get to the request. Returns whether one already waits in the
	// queue (the hook is not called for it). An empty hook clears it.
	bool SetQuitRequestedHook(std::function<void()> hook);

	// Any thread. Whether the pointer is a looper that still exists.
	static bool IsAlive(const BLooper* looper);
	// Any thread. Lock() for a pointer that may dangle: B_OK when locked, B_BAD_VALUE when the
	// looper is gone (also while waiting), B_TIMED_OUT. It never calls a member through the
	// pointer before finding it alive, so it is also clean under UBSan's vptr check, which
	// flags any member call (Lock included) through a pointer to a freed object.
	static status_t LockIfAlive(const BLooper* looper,
		bigtime_t timeout = B_INFINITE_TIMEOUT, const char* file = __builtin_FILE(),
		int line = __builtin_LINE());
	// Any thread. Thread() for a pointer that may dangle: B_BAD_VALUE when the looper is gone,
	// B_ERROR before it runs.
	static thread_id ThreadOf(const BLooper* looper);
	// Any thread. The looper whose thread this is, or nullptr.
	static BLooper* LooperForThread(thread_id thread);
	// Any thread. The looper whose loop runs on the calling thread, or nullptr; cheap enough
	// for a check on every drawing call.
	static const BLooper* RunningLooper();
	// Any thread. A snapshot of every live looper (they may be gone by the time you look).
	static std::vector<BLooper*> LiveLoopers();
	// Any thread. Quits every looper that runs, except `except`, as an application does once
	// its loop has ended. Loopers may be deleting themselves meanwhile: none is touched before
	// it is found alive and locked, and one that stays locked past `timeout` (wedged in a long
	// dispatch) is left alone. Loopers that never ran belong to whoever made them.
	static void QuitRunning(const BLooper* except, bigtime_t timeout = B_INFINITE_TIMEOUT);

protected:
	// For BApplication: its loop ends without deleting the object.
	void SetDeleteOnQuit(bool deleteOnQuit);
	// Any thread. Tells the loop to end after the messages queued before; returns at once.
	void PostQuitToLoop();
	// Called on the looper's thread after the loop has ended, before the looper deletes itself.
	virtual void LoopEnded();

public:
	struct LockState;  // internal: a looper's lock, shared with its waiters

private:
	friend class BMessenger;
	friend class BMessageRunner;
	struct Entry {
		BMessage* message;
		BHandler* handler;  // nullptr: preferred handler at dispatch time
		bool internalQuit;
	};

	static int32 LoopEntry(void* looper);
	void Loop();
	// Queues the message. A quit request then calls the quit-requested hook, or hands it to
	// *quitHook when given (for a caller that holds a lock the hook must not meet).
	status_t Enqueue(BMessage* message, BHandler* handler, bool replacing,
		std::function<void()>* quitHook = nullptr);
	status_t EnqueueLocked(BMessage* message, BHandler* handler, bool replacing);
	BHandler* ResolveTarget(const Entry& entry);
	void Teardown();
	// Any thread: posts to a looper only while it is still registered (for BMessenger).
	static status_t PostIfAlive(const BLooper* looper, BMessage* message, BHandler* handler,
		bool replacing = false);
	static std::shared_ptr<LockState> LockStateOf(const BLooper* looper);
	// Any thread. Calls action() with the queue locked while the looper is still registered;
	// false when it is gone.
	template <typename Action>
	static bool WithQueueIfAlive(const BLooper* looper, Action&& action);

	// Any thread; for BMessageRunner. A registered looper keeps the schedule and queues its
	// copies from its own loop; once RemoveRunnerIfAlive has returned, it queues none.
	static bool AddRunnerIfAlive(const BLooper* looper, std::shared_ptr<RunnerSchedule> runner);
	static void RemoveRunnerIfAlive(const BLooper* looper, const RunnerSchedule* runner);
	// Any thread. A schedule changed: the loop looks at its deadlines again.
	static void WakeIfAlive(const BLooper* looper);
	// Looper thread, queue locked. Returns once a message waits, queueing runner copies as they
	// fall due meanwhile.
	void WaitForMessage(std::unique_lock<std::mutex>& lock);
	// Looper thread, queue locked. Queues the copies that are due; returns the next deadline.
	bigtime_t QueueDueRunnerCopies();

	std::shared_ptr<LockState> fLock;
	mutable std::mutex fQueueMutex;
	std::condition_variable fQueueCondition;
	std::deque<Entry> fQueue;
	std::vector<std::shared_ptr<RunnerSchedule>> fRunners;  // under fQueueMutex
	int32 fCapacity;
	std::function<void()> fQuitRequestedHook;  // under fQueueMutex
	int32 fPriority;
	std::atomic<thread_id> fThread;
	thread_id fCreator;
	bool fQuitting;      // looper thread only
	bool fDeleteOnQuit;
	BMessage* fCurrentMessage;
	BHandler* fPreferred;
	std::vector<BHandler*> fHandlers;
};

// Checks (in KLAPO_CHECKS builds) that the calling thread holds the looper's lock; a failure
// names the caller's file and line.
inline void AssertLocked(const BLooper* looper, const char* file = __builtin_FILE(),
	int line = __builtin_LINE(), const char* function = __builtin_FUNCTION())
{
#if KLAPO_CHECKS
	if (!looper->IsLocked())
		klapo_assert_failed("the calling thread holds the looper's lock", file, line, function);
#else
	(void)looper;
	(void)file;
	(void)line;
	(void)function;
#endif
}

