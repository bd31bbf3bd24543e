// Kernel services: threads with a one-slot mailbox each, sleeping and the monotonic clock.
//
// Thread ids are positive and never reused within a run. Every thread that asks for its id
// (find_thread(nullptr)) gets one, also threads not made by spawn_thread (main, SDL's threads).
#pragma once

#include <string>

#include <SupportDefs.h>

typedef int32 thread_id;
typedef int32 team_id;
typedef int32 port_id;
typedef int32 (*thread_func)(void* data);

#define B_OS_NAME_LENGTH 32
#define B_INFINITE_TIMEOUT ((bigtime_t)0x7fffffffffffffffLL)

// Priorities: 10 is normal, 120 real-time. A priority above normal raises the thread where the
// system allows it (nice, or a low real-time class from 100 up) and is ignored where it does not.
enum {
	B_IDLE_PRIORITY = 0,
	B_LOWEST_ACTIVE_PRIORITY = 1,
	B_LOW_PRIORITY = 5,
	B_NORMAL_PRIORITY = 10,
	B_DISPLAY_PRIORITY = 15,
	B_URGENT_DISPLAY_PRIORITY = 20,
	B_REAL_TIME_DISPLAY_PRIORITY = 100,
	B_URGENT_PRIORITY = 110,
	B_REAL_TIME_PRIORITY = 120,
};

// Time bases for snooze_until.
enum {
	B_SYSTEM_TIMEBASE = 0,
};

// Any thread. Creates a suspended thread that runs func(data) once resume_thread is called.
// From priority 100 up the thread also gets a timer slack of 1 us. Returns the new id, or a
// negative error.
thread_id spawn_thread(thread_func func, const char* name, int32 priority, void* data);

// Any thread. Starts a thread made by spawn_thread. B_BAD_THREAD_STATE if it already runs,
// B_BAD_THREAD_ID if there is no such thread.
status_t resume_thread(thread_id thread);

// Any thread. Waits until the thread has ended (resuming it first if it is still suspended) and
// stores its return value in *exitValue (may be nullptr). B_BAD_THREAD_ID for an unknown thread or
// the caller itself.
status_t wait_for_thread(thread_id thread, status_t* exitValue);

// Any thread. nullptr: the caller's own id. A name: the id of a live thread with that name, or
// B_NAME_NOT_FOUND.
thread_id find_thread(const char* name);

// Any thread. The name a thread was spawned with ("" for one not spawned here, or unknown).
std::string thread_name(thread_id thread);

// Any thread. Changes a thread's priority (same scale as spawn_thread); returns the old one.
int32 set_thread_priority(thread_id thread, int32 newPriority);

// Any thread. Puts code and a copy of the buffer (may be nullptr / 0) into the thread's one-slot
// mailbox. Waits while the slot is full. Returns B_OK, or B_BAD_THREAD_ID when the thread does
// not exist or ends while the sender waits.
status_t send_data(thread_id thread, int32 code, const void* buffer, size_t bufferSize);

// Any thread, for its own mailbox. Waits until the slot is full, empties it and returns the code.
// Copies at most bufferSize bytes of the data to buffer and the sender's id to *sender (either
// may be nullptr).
int32 receive_data(thread_id* sender, void* buffer, size_t bufferSize);

// Any thread. Whether the thread's mailbox holds an unread code; never waits.
bool has_data(thread_id thread);

// Any thread, for its own mailbox: sleeps until a code arrives or `timeout` microseconds have
// passed, whichever comes first, and returns whether one waits (it stays in the slot). A sleep
// that a message must be able to cut short (a stop code).
bool wait_for_data(bigtime_t timeout);

// Any thread. Sleeps the given number of microseconds (nothing for 0 or less).
status_t snooze(bigtime_t microseconds);

// Any thread. Sleeps until system_time() reaches the given time.
status_t snooze_until(bigtime_t time, int timeBase);

// Any thread, also the audio callback. Monotonic microseconds since an arbitrary start.
KLAPO_NONBLOCKING bigtime_t system_time();
