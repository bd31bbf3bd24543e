#include <Looper.h>

#include <AppDefs.h>
#include <Message.h>

#include "RunnerSchedule.h"

#include <LockRank.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <unordered_map>

// The lock of a looper lives apart from it, shared by the registry and by whoever waits for it,
// so that a looper can be deleted while others wait: they wake, see `dead` and give up.
struct BLooper::LockState {
	std::mutex mutex;
	std::condition_variable released;
	thread_id owner = 0;
	int32 count = 0;
	bool dead = false;
	// The rank order and, in checked builds, where the owner took the lock.
	int32 rank = kLockRankLooper;
	const char* name = "looper";
	const char* takenFile = "";
	int takenLine = 0;
};

namespace {

struct Registry {
	std::mutex mutex;
	std::unordered_map<const BLooper*, std::shared_ptr<BLooper::LockState>> live;
};

// Built on first use, never destroyed: loopers may outlive static destruction order.
Registry& TheRegistry()
{
	static Registry* registry = new Registry;
	return *registry;
}

// The looper whose loop runs on this thread.
thread_local const BLooper* tRunningLooper = nullptr;

}  // namespace

const BLooper* BLooper::RunningLooper()
{
	return tRunningLooper;
}

std::shared_ptr<BLooper::LockState> BLooper::LockStateOf(const BLooper* looper)
{
	Registry& registry = TheRegistry();
	std::lock_guard<std::mutex> lock(registry.mutex);
	auto found = registry.live.find(looper);
	return found == registry.live.end() ? nullptr : found->second;
}

bool BLooper::IsAlive(const BLooper* looper)
{
	return LockStateOf(looper) != nullptr;
}

thread_id BLooper::ThreadOf(const BLooper* looper)
{
	Registry& registry = TheRegistry();
	// The registry lock keeps a registered looper from being deleted while we read.
	std::lock_guard<std::mutex> lock(registry.mutex);
	if (registry.live.find(looper) == registry.live.end())
		return B_BAD_VALUE;
	return looper->fThread.load();
}

BLooper* BLooper::LooperForThread(thread_id thread)
{
	Registry& registry = TheRegistry();
	std::lock_guard<std::mutex> lock(registry.mutex);
	for (auto& [looper, state] : registry.live) {
		if (looper->fThread.load() == thread)
			return const_cast<BLooper*>(looper);
	}
	return nullptr;
}

std::vector<BLooper*> BLooper::LiveLoopers()
{
	Registry& registry = TheRegistry();
	std::lock_guard<std::mutex> lock(registry.mutex);
	std::vector<BLooper*> loopers;
	for (auto& entry : registry.live)
		loopers.push_back(const_cast<BLooper*>(entry.first));
	return loopers;
}

void BLooper::QuitRunning(const BLooper* except, bigtime_t timeout)
{
	for (BLooper* looper : LiveLoopers()) {
		if (looper == except || ThreadOf(looper) < 0)
			continue;
		if (LockIfAlive(looper, timeout) != B_OK)
			continue;
		if (looper->Thread() < 0)
			looper->Unlock();
		else
			looper->Quit();
	}
}

BLooper::BLooper(const char* name, int32 priority, int32 portCapacity)
	: BHandler(name),
	  fLock(std::make_shared<LockState>()),
	  fCapacity(portCapacity > 0 ? portCapacity : B_LOOPER_PORT_DEFAULT_CAPACITY),
	  fPriority(priority),
	  fThread(B_ERROR),
	  fQuitting(false),
	  fDeleteOnQuit(true),
	  fCurrentMessage(nullptr),
	  fPreferred(nullptr)
{
	fLooper.store(this);
	fCreator = find_thread(nullptr);
	fLock->owner = fCreator;
	fLock->count = 1;
	fLock->takenFile = __FILE__;
	fLock->takenLine = __LINE__;
	// The creator's hold until Run() stands outside the rank order: the looper runs nothing
	// yet, and a creator often builds one looper inside another's (a panel and its alert).
	Registry& registry = TheRegistry();
	std::lock_guard<std::mutex> lock(registry.mutex);
	registry.live[this] = fLock;
}

BLooper::~BLooper()
{
	Teardown();
	for (Entry& entry : fQueue)
		delete entry.message;
	fQueue.clear();
	delete fCurrentMessage;
	for (BHandler* handler : fHandlers)
		handler->fLooper.store(nullptr);
	fLooper.store(nullptr);
}

// Leaves the registry and wakes everybody waiting for the lock; from now on Lock() fails.
void BLooper::Teardown()
{
	{
		Registry& registry = TheRegistry();
		std::lock_guard<std::mutex> lock(registry.mutex);
		registry.live.erase(this);
	}
	lock_rank::Released(fLock.get());
	std::lock_guard<std::mutex> lock(fLock->mutex);
	fLock->dead = true;
	fLock->owner = 0;
	fLock->count = 0;
	fLock->released.notify_all();
}

void BLooper::SetDeleteOnQuit(bool deleteOnQuit)
{
	fDeleteOnQuit = deleteOnQuit;
}

void BLooper::LoopEnded()
{
}

// #pragma mark - posting

status_t BLooper::Enqueue(BMessage* message, BHandler* handler, bool replacing,
	std::function<void()>* quitHook)
{
	const bool quitRequest = message->what == B_QUIT_REQUESTED;
	std::function<void()> hook;
	{
		std::lock_guard<std::mutex> lock(fQueueMutex);
		status_t status = EnqueueLocked(message, handler, replacing);
		if (status != B_OK || !quitRequest)
			return status;
		hook = fQuitRequestedHook;
	}
	// Called without the queue's lock (and by PostIfAlive without the registry's): it posts to
	// the looper that holds up this one.
	if (quitHook != nullptr)
		*quitHook = std::move(hook);
	else if (hook)
		hook();
	return B_OK;
}

status_t BLooper::EnqueueLocked(BMessage* message, BHandler* handler, bool replacing)
{
	if (handler == nullptr && message->what == B_QUIT_REQUESTED)
		handler = this;
	if (replacing) {
		for (auto it = fQueue.rbegin(); it != fQueue.rend(); ++it) {
			if (!it->internalQuit && it->handler == handler
				&& it->message->what == message->what) {
				delete it->message;
				it->message = message;
				return B_OK;
			}
		}
	}
	if ((int32)fQueue.size() >= fCapacity && message->what != B_QUIT_REQUESTED) {
		delete message;
		return B_WOULD_BLOCK;
	}
	fQueue.push_back(Entry{message, handler, false});
	fQueueCondition.notify_one();
	return B_OK;
}

status_t BLooper::PostIfAlive(const BLooper* looper, BMessage* message, BHandler* handler,
	bool replacing)
{
	Registry& registry = TheRegistry();
	std::function<void()> quitHook;
	status_t status;
	{
		// Holding the registry lock keeps the looper from being deleted while we queue.
		std::lock_guard<std::mutex> lock(registry.mutex);
		if (registry.live.find(looper) == registry.live.end())
			return B_BAD_PORT_ID;
		status = const_cast<BLooper*>(looper)->Enqueue(new BMessage(*message), handler,
			replacing, &quitHook);
	}
	if (quitHook)
		quitHook();
	return status;
}

template <typename Action>
bool BLooper::WithQueueIfAlive(const BLooper* looper, Action&& action)
{
	Registry& registry = TheRegistry();
	// Holding the registry lock keeps the looper from being deleted meanwhile.
	std::lock_guard<std::mutex> lock(registry.mutex);
	if (registry.live.find(looper) == registry.live.end())
		return false;
	BLooper* live = const_cast<BLooper*>(looper);
	std::lock_guard<std::mutex> queueLock(live->fQueueMutex);
	action(live);
	return true;
}

bool BLooper::AddRunnerIfAlive(const BLooper* looper, std::shared_ptr<RunnerSchedule> runner)
{
	return WithQueueIfAlive(looper, [&](BLooper* live) {
		live->fRunners.push_back(std::move(runner));
		live->fQueueCondition.notify_one();
	});
}

void BLooper::RemoveRunnerIfAlive(const BLooper* looper, const RunnerSchedule* runner)
{
	WithQueueIfAlive(looper, [&](BLooper* live) {
		std::erase_if(live->fRunners, [&](auto& kept) { return kept.get() == runner; });
	});
}

void BLooper::WakeIfAlive(const BLooper* looper)
{
	// Notified under the queue lock: the loop read the deadlines under it before it waited.
	WithQueueIfAlive(looper, [](BLooper* live) { live->fQueueCondition.notify_one(); });
}

status_t BLooper::PostMessage(uint32 command)
{
	BMessage message(command);
	return PostMessage(&message, nullptr);
}

status_t BLooper::PostMessage(BMessage* message)
{
	return PostMessage(message, nullptr);
}

status_t BLooper::PostMessage(uint32 command, BHandler* handler, BHandler* replyTo)
{
	BMessage message(command);
	return PostMessage(&message, handler, replyTo);
}

status_t BLooper::PostMessage(BMessage* message, BHandler* handler, BHandler*)
{
	if (message == nullptr)
		return B_BAD_VALUE;
	if (handler != nullptr && handler->Looper() != this)
		return B_MISMATCHED_VALUES;
	return Enqueue(new BMessage(*message), handler, false);
}

status_t BLooper::PostMessageReplacing(BMessage* message, BHandler* handler)
{
	if (message == nullptr)
		return B_BAD_VALUE;
	if (handler != nullptr && handler->Looper() != this)
		return B_MISMATCHED_VALUES;
	return Enqueue(new BMessage(*message), handler, true);
}

void BLooper::PostQuitToLoop()
{
	std::function<void()> hook;
	{
		std::lock_guard<std::mutex> lock(fQueueMutex);
		fQueue.push_back(Entry{new BMessage(B_QUIT_REQUESTED), this, true});
		fQueueCondition.notify_one();
		hook = fQuitRequestedHook;
	}
	if (hook)
		hook();
}

bool BLooper::SetQuitRequestedHook(std::function<void()> hook)
{
	std::lock_guard<std::mutex> lock(fQueueMutex);
	fQuitRequestedHook = std::move(hook);
	for (const Entry& entry : fQueue) {
		if (entry.message != nullptr && entry.message->what == B_QUIT_REQUESTED)
			return true;
	}
	return false;
}

int32 BLooper::CountQueuedMessages() const
{
	std::lock_guard<std::mutex> lock(fQueueMutex);
	return (int32)fQueue.size();
}

// #pragma mark - dispatching

BHandler* BLooper::ResolveTarget(const Entry& entry)
{
	// Compare pointers only: a handler that was removed (or deleted) since the message was
	// posted is not in the list any more, and its message is dropped.
	if (entry.handler == nullptr)
		return fPreferred != nullptr ? fPreferred : this;
	if (entry.handler == this || IndexOf(entry.handler) >= 0)
		return entry.handler;
	return nullptr;
}

void BLooper::DispatchMessage(BMessage* message, BHandler* handler)
{
	if (message == nullptr || handler == nullptr)
		return;
	if (message->what == B_QUIT_REQUESTED && handler == this) {
		if (QuitRequested())
			Quit();
		return;
	}
	handler->MessageReceived(message);
}

void BLooper::MessageReceived(BMessage*)
{
}

BMessage* BLooper::CurrentMessage() const
{
	return fCurrentMessage;
}

BMessage* BLooper::DetachCurrentMessage()
{
	BMessage* message = fCurrentMessage;
	fCurrentMessage = nullptr;
	return message;
}

int32 BLooper::LoopEntry(void* looper)
{
	static_cast<BLooper*>(looper)->Loop();
	return B_OK;
}

void BLooper::Loop()
{
	tRunningLooper = this;
	while (true) {
		Entry entry;
		{
			std::unique_lock<std::mutex> lock(fQueueMutex);
			WaitForMessage(lock);
			entry = fQueue.front();
			fQueue.pop_front();
		}
		if (!Lock()) {
			tRunningLooper = nullptr;
			delete entry.message;
			return;
		}
		if (entry.internalQuit) {
			fQuitting = true;
			delete entry.message;
		} else {
			BHandler* target = ResolveTarget(entry);
			fCurrentMessage = entry.message;
			if (target != nullptr)
				DispatchMessage(entry.message, target);
			delete DetachCurrentMessage();
		}
		if (fQuitting)
			break;
		Unlock();
	}

	tRunningLooper = nullptr;
	// Still locked: nobody else can be inside the looper now.
	if (fDeleteOnQuit) {
		LoopEnded();
		delete this;
		return;
	}
	Unlock();
	LoopEnded();
}

void BLooper::WaitForMessage(std::unique_lock<std::mutex>& lock)
{
	while (true) {
		// Before every message, not only when idle: a busy queue must not starve the runners.
		bigtime_t deadline = QueueDueRunnerCopies();
		if (!fQueue.empty())
			return;
		if (deadline == B_INFINITE_TIMEOUT) {
			fQueueCondition.wait(lock);
			continue;
		}
		// At most a day at a time, so that far deadlines stay within the clock's range.
		constexpr bigtime_t kLongestWait = 86400LL * 1000000;
		bigtime_t wait = std::min(deadline - system_time(), kLongestWait);
		fQueueCondition.wait_for(lock, std::chrono::microseconds(wait));
	}
}

bigtime_t BLooper::QueueDueRunnerCopies()
{
	if (fRunners.empty())
		return B_INFINITE_TIMEOUT;
	// No quit-requested hook to call for a runner's B_QUIT_REQUESTED: the hook is only set
	// while this looper's thread waits in a modal loop, and then it is not here.
	bigtime_t now = system_time();
	bigtime_t earliest = B_INFINITE_TIMEOUT;
	for (const std::shared_ptr<RunnerSchedule>& runner : fRunners) {
		BMessage* copy = nullptr;
		earliest = std::min(earliest, runner->TakeDue(now, &copy));
		if (copy != nullptr)
			EnqueueLocked(copy, runner->handler, false);  // a full queue drops it
	}
	return earliest;
}

// #pragma mark - handlers

void BLooper::AddHandler(BHandler* handler)
{
	if (handler == nullptr || handler == this || handler->Looper() != nullptr)
		return;
	handler->fLooper.store(this);
	fHandlers.push_back(handler);
}

bool BLooper::RemoveHandler(BHandler* handler)
{
	auto found = std::find(fHandlers.begin(), fHandlers.end(), handler);
	if (found == fHandlers.end())
		return false;
	fHandlers.erase(found);
	handler->fLooper.store(nullptr);
	if (fPreferred == handler)
		fPreferred = nullptr;
	return true;
}

int32 BLooper::CountHandlers() const
{
	return (int32)fHandlers.size();
}

BHandler* BLooper::HandlerAt(int32 index) const
{
	if (index < 0 || index >= (int32)fHandlers.size())
		return nullptr;
	return fHandlers[index];
}

int32 BLooper::IndexOf(BHandler* handler) const
{
	auto found = std::find(fHandlers.begin(), fHandlers.end(), handler);
	return found == fHandlers.end() ? -1 : (int32)(found - fHandlers.begin());
}

void BLooper::SetPreferredHandler(BHandler* handler)
{
	if (handler == nullptr || handler == this || IndexOf(handler) >= 0)
		fPreferred = handler == this ? nullptr : handler;
}

BHandler* BLooper::PreferredHandler() const
{
	return fPreferred;
}

// #pragma mark - running and quitting

thread_id BLooper::Run()
{
	if (fThread.load() >= 0)
		return B_BAD_THREAD_STATE;
	thread_id thread = spawn_thread(LoopEntry, Name()[0] != '\0' ? Name() : "looper", fPriority,
		this);
	if (thread < 0)
		return thread;
	fThread.store(thread);
	{
		std::lock_guard<std::mutex> lock(fLock->mutex);
		if (fLock->owner == fCreator && fLock->count > 0 && --fLock->count == 0) {
			fLock->owner = 0;
			fLock->released.notify_all();
			// The creator may have let go of its first hold and locked again since.
			if (fCreator == find_thread(nullptr))
				lock_rank::Released(fLock.get());
		}
	}
	resume_thread(thread);
	return thread;
}

bool BLooper::QuitRequested()
{
	return true;
}

void BLooper::Quit()
{
	thread_id thread = fThread.load();
	if (thread >= 0 && thread == find_thread(nullptr)) {
		fQuitting = true;  // the loop ends after this message
		return;
	}
	if (!Lock())
		return;  // already gone
	if (thread < 0) {
		// Never ran: nothing else can be inside it.
		delete this;
		return;
	}
	PostQuitToLoop();
	// Give up every hold the caller has, so that the loop can take its last message.
	std::shared_ptr<LockState> state = fLock;
	{
		std::lock_guard<std::mutex> lock(state->mutex);
		state->owner = 0;
		state->count = 0;
		state->released.notify_all();
	}
	lock_rank::Released(state.get());
	wait_for_thread(thread, nullptr);
}

// #pragma mark - locking

// Lock and LockWithTimeout go straight to the static form: not even a member call may happen
// through `this` before the registry has vouched for it.
bool BLooper::Lock(const char* file, int line)
{
	return LockIfAlive(this, B_INFINITE_TIMEOUT, file, line) == B_OK;
}

status_t BLooper::LockWithTimeout(bigtime_t timeout, const char* file, int line)
{
	return LockIfAlive(this, timeout, file, line);
}

namespace {

#if KLAPO_CHECKS
// A timed lock gave up: who had it, so that the wedge can be found.
void ReportHolder(const char* name, bigtime_t timeout, const char* file, int line,
	thread_id holder, const char* heldFile, int heldLine)
{
	const std::string holderName = thread_name(holder);
	fprintf(stderr, "%s:%d: gave up waiting %lld us for the lock of \"%s\": thread %d (\"%s\")"
		" holds it, taken at %s:%d\n", file, line, (long long)timeout, name, (int)holder,
		holderName.c_str(), heldFile, heldLine);
	fflush(stderr);
}
#endif

}  // namespace

status_t BLooper::LockIfAlive(const BLooper* looper, bigtime_t timeout, const char* file,
	int line)
{
	// Look the pointer up before touching the object: it may be gone.
	std::shared_ptr<LockState> state = LockStateOf(looper);
	if (state == nullptr)
		return B_BAD_VALUE;
	thread_id me = find_thread(nullptr);
	std::unique_lock<std::mutex> lock(state->mutex);
	if (state->dead)
		return B_BAD_VALUE;
	if (state->owner == me) {
		state->count++;
		return B_OK;
	}
	lock_rank::BeforeTaking(state.get(), state->rank, state->name, file, line);
	auto available = [&] { return state->dead || state->owner == 0; };
	if (timeout == B_INFINITE_TIMEOUT) {
		state->released.wait(lock, available);
	} else if (!state->released.wait_for(lock, std::chrono::microseconds(std::max<bigtime_t>(0,
		timeout)), available)) {
#if KLAPO_CHECKS
		const thread_id holder = state->owner;
		const char* heldFile = state->takenFile;
		const int heldLine = state->takenLine;
		const char* name = state->name;
		lock.unlock();
		ReportHolder(name, timeout, file, line, holder, heldFile, heldLine);
#endif
		return B_TIMED_OUT;
	}
	if (state->dead)
		return B_BAD_VALUE;
	state->owner = me;
	state->count = 1;
	state->takenFile = file;
	state->takenLine = line;
	lock_rank::Taken(state.get(), state->rank, state->name, file, line);
	return B_OK;
}

void BLooper::SetLockRank(int32 rank, const char* name)
{
	std::lock_guard<std::mutex> lock(fLock->mutex);
	fLock->rank = rank;
	fLock->name = name;
	if (fLock->owner == find_thread(nullptr) && fLock->count > 0)
		lock_rank::Renamed(fLock.get(), rank, name);
}

void BLooper::Unlock()
{
	std::lock_guard<std::mutex> lock(fLock->mutex);
	if (fLock->owner != find_thread(nullptr) || fLock->count <= 0)
		return;
	if (--fLock->count == 0) {
		fLock->owner = 0;
		fLock->released.notify_all();
		lock_rank::Released(fLock.get());
	}
}

bool BLooper::IsLocked() const
{
	std::lock_guard<std::mutex> lock(fLock->mutex);
	return fLock->owner == find_thread(nullptr) && fLock->count > 0;
}

thread_id BLooper::LockingThread() const
{
	std::lock_guard<std::mutex> lock(fLock->mutex);
	return fLock->count > 0 ? fLock->owner : (thread_id)B_ERROR;
}

int32 BLooper::CountLocks() const
{
	std::lock_guard<std::mutex> lock(fLock->mutex);
	return fLock->count;
}

thread_id BLooper::Thread() const
{
	return fThread.load();
}
