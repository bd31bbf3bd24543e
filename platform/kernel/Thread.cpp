// Threads made by spawn_thread and the one-slot mailbox every thread has.
//
// Every thread that is known to the kit has a record in a registry, keyed by its id. Spawned
// threads get theirs at spawn_thread; other threads (main, a device's callback thread) get one
// the first time they ask for their id or their mailbox, and a thread-local guard marks it ended
// when the thread exits. A spawned thread's record lives on after the thread ends (so that
// wait_for_thread can still collect its value) until wait_for_thread has collected it; from
// then on the id is unknown. Either way send_data to an ended thread fails at once.
#include <OS.h>

#include "ThreadPriority.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <pthread.h>

namespace {

enum class ThreadState { kSuspended, kRunning, kEnded };

struct ThreadRecord {
	thread_id id = 0;
	std::string name;
	thread_func func = nullptr;
	void* data = nullptr;
	int32 priority = B_NORMAL_PRIORITY;
	bool spawned = false;
	int kernelId = 0;  // set by the thread itself once it runs

	std::mutex mutex;
	std::condition_variable changed;  // state, slot and priority changes
	ThreadState state = ThreadState::kRunning;
	status_t exitValue = B_OK;

	// The one-slot mailbox.
	bool full = false;
	int32 code = 0;
	thread_id sender = 0;
	std::vector<char> buffer;
};

// Never destroyed: threads not made by spawn_thread unregister from their thread-local
// destructor, which may run after static destructors at exit.
std::mutex& RegistryMutex()
{
	static std::mutex* mutex = new std::mutex;
	return *mutex;
}

std::map<thread_id, std::shared_ptr<ThreadRecord>>& Threads()
{
	static auto* threads = new std::map<thread_id, std::shared_ptr<ThreadRecord>>;
	return *threads;
}
std::atomic<thread_id> gNextId{1};

std::shared_ptr<ThreadRecord> Lookup(thread_id id)
{
	std::lock_guard<std::mutex> lock(RegistryMutex());
	auto found = Threads().find(id);
	return found == Threads().end() ? nullptr : found->second;
}

void MarkEnded(ThreadRecord& record, status_t exitValue)
{
	std::lock_guard<std::mutex> lock(record.mutex);
	record.state = ThreadState::kEnded;
	record.exitValue = exitValue;
	record.changed.notify_all();
}

// Marks a thread's record ended when the thread exits, whoever made it.
struct CurrentThread {
	std::shared_ptr<ThreadRecord> record;
	~CurrentThread()
	{
		if (record != nullptr && !record->spawned) {
			MarkEnded(*record, B_OK);
			std::lock_guard<std::mutex> lock(RegistryMutex());
			Threads().erase(record->id);
		}
	}
};

thread_local CurrentThread tCurrent;

std::shared_ptr<ThreadRecord> Register(std::shared_ptr<ThreadRecord> record)
{
	record->id = gNextId.fetch_add(1);
	std::lock_guard<std::mutex> lock(RegistryMutex());
	Threads()[record->id] = record;
	return record;
}

ThreadRecord& Current()
{
	if (tCurrent.record == nullptr) {
		auto record = std::make_shared<ThreadRecord>();
		record->name = "thread";
		record->kernelId = current_kernel_thread();
		tCurrent.record = Register(record);
	}
	return *tCurrent.record;
}

void* ThreadEntry(void* argument)
{
	auto* holder = static_cast<std::shared_ptr<ThreadRecord>*>(argument);
	std::shared_ptr<ThreadRecord> record = *holder;
	delete holder;
	tCurrent.record = record;

	if (record->name.size() > 0)
		pthread_setname_np(pthread_self(), record->name.substr(0, 15).c_str());
	int32 priority;
	{
		std::unique_lock<std::mutex> lock(record->mutex);
		record->changed.wait(lock, [&] { return record->state != ThreadState::kSuspended; });
		record->kernelId = current_kernel_thread();
		priority = record->priority;
	}
	apply_thread_priority(0, priority);

	status_t result = record->func(record->data);
	MarkEnded(*record, result);
	return nullptr;
}

}  // namespace

thread_id spawn_thread(thread_func func, const char* name, int32 priority, void* data)
{
	if (func == nullptr)
		return B_BAD_VALUE;
	auto record = std::make_shared<ThreadRecord>();
	record->name = name != nullptr ? name : "";
	if (record->name.size() >= B_OS_NAME_LENGTH)
		record->name.resize(B_OS_NAME_LENGTH - 1);
	record->func = func;
	record->data = data;
	record->priority = priority;
	record->spawned = true;
	record->state = ThreadState::kSuspended;
	Register(record);

	pthread_attr_t attributes;
	pthread_attr_init(&attributes);
	pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
	pthread_t thread;
	auto* holder = new std::shared_ptr<ThreadRecord>(record);
	int error = pthread_create(&thread, &attributes, ThreadEntry, holder);
	pthread_attr_destroy(&attributes);
	if (error != 0) {
		delete holder;
		std::lock_guard<std::mutex> lock(RegistryMutex());
		Threads().erase(record->id);
		return B_NO_MEMORY;
	}
	return record->id;
}

status_t resume_thread(thread_id thread)
{
	auto record = Lookup(thread);
	if (record == nullptr)
		return B_BAD_THREAD_ID;
	std::lock_guard<std::mutex> lock(record->mutex);
	if (record->state != ThreadState::kSuspended)
		return B_BAD_THREAD_STATE;
	record->state = ThreadState::kRunning;
	record->changed.notify_all();
	return B_OK;
}

status_t wait_for_thread(thread_id thread, status_t* exitValue)
{
	auto record = Lookup(thread);
	if (record == nullptr || record.get() == tCurrent.record.get())
		return B_BAD_THREAD_ID;
	status_t value;
	{
		std::unique_lock<std::mutex> lock(record->mutex);
		if (record->state == ThreadState::kSuspended) {
			record->state = ThreadState::kRunning;
			record->changed.notify_all();
		}
		record->changed.wait(lock, [&] { return record->state == ThreadState::kEnded; });
		value = record->exitValue;
	}
	if (record->spawned) {
		std::lock_guard<std::mutex> lock(RegistryMutex());
		Threads().erase(thread);
	}
	if (exitValue != nullptr)
		*exitValue = value;
	return B_OK;
}

thread_id find_thread(const char* name)
{
	if (name == nullptr)
		return Current().id;
	std::lock_guard<std::mutex> lock(RegistryMutex());
	for (auto& [id, record] : Threads()) {
		std::lock_guard<std::mutex> recordLock(record->mutex);
		if (record->state != ThreadState::kEnded && record->name == name)
			return id;
	}
	return B_NAME_NOT_FOUND;
}

std::string thread_name(thread_id thread)
{
	auto record = Lookup(thread);
	return record == nullptr ? std::string() : record->name;
}

int32 set_thread_priority(thread_id thread, int32 newPriority)
{
	auto record = Lookup(thread);
	if (record == nullptr)
		return B_BAD_THREAD_ID;
	int32 old;
	int kernelId;
	{
		std::lock_guard<std::mutex> lock(record->mutex);
		old = record->priority;
		record->priority = newPriority;
		kernelId = record->state == ThreadState::kEnded ? -1 : record->kernelId;
	}
	// A thread that has not started yet picks the new priority up when it does.
	if (record.get() == tCurrent.record.get())
		apply_thread_priority(0, newPriority);
	else if (kernelId > 0)
		apply_thread_priority(kernelId, newPriority);
	return old;
}

status_t send_data(thread_id thread, int32 code, const void* buffer, size_t bufferSize)
{
	auto record = Lookup(thread);
	if (record == nullptr)
		return B_BAD_THREAD_ID;
	thread_id sender = find_thread(nullptr);
	std::unique_lock<std::mutex> lock(record->mutex);
	record->changed.wait(lock,
		[&] { return !record->full || record->state == ThreadState::kEnded; });
	if (record->state == ThreadState::kEnded)
		return B_BAD_THREAD_ID;
	record->full = true;
	record->code = code;
	record->sender = sender;
	if (buffer != nullptr && bufferSize > 0)
		record->buffer.assign((const char*)buffer, (const char*)buffer + bufferSize);
	else
		record->buffer.clear();
	record->changed.notify_all();
	return B_OK;
}

int32 receive_data(thread_id* sender, void* buffer, size_t bufferSize)
{
	ThreadRecord& record = Current();
	std::unique_lock<std::mutex> lock(record.mutex);
	record.changed.wait(lock, [&] { return record.full; });
	record.full = false;
	if (sender != nullptr)
		*sender = record.sender;
	if (buffer != nullptr && bufferSize > 0 && !record.buffer.empty())
		memcpy(buffer, record.buffer.data(), std::min(bufferSize, record.buffer.size()));
	record.changed.notify_all();
	return record.code;
}

bool wait_for_data(bigtime_t timeout)
{
	ThreadRecord& record = Current();
	std::unique_lock<std::mutex> lock(record.mutex);
	return record.changed.wait_for(lock, std::chrono::microseconds(std::max<bigtime_t>(timeout, 0)),
		[&] { return record.full; });
}

bool has_data(thread_id thread)
{
	auto record = Lookup(thread);
	if (record == nullptr)
		return false;
	std::lock_guard<std::mutex> lock(record->mutex);
	return record->full;
}
