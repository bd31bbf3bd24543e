// Threads: suspended start, ids, joining, sleeping and the clock.
#include <OS.h>

#include "Deadline.h"

#include <atomic>
#include <sched.h>
#include <set>
#include <sys/prctl.h>
#include <thread>

TEST(Thread, StartsSuspendedUntilResumed)
{
	std::atomic<bool> ran{false};
	thread_id thread = spawn_thread([](void* flag) -> int32 {
		static_cast<std::atomic<bool>*>(flag)->store(true);
		return 123;
	}, "suspended", B_NORMAL_PRIORITY, &ran);
	ASSERT_GT(thread, 0);
	snooze(50000);
	EXPECT_FALSE(ran.load()) << "thread ran before resume_thread";
	EXPECT_EQ(find_thread("suspended"), thread);

	EXPECT_EQ(resume_thread(thread), B_OK);
	status_t value = 0;
	RUN_WITHIN(2000, [&] { EXPECT_EQ(wait_for_thread(thread, &value), B_OK); });
	EXPECT_TRUE(ran.load());
	EXPECT_EQ(value, 123);
	EXPECT_EQ(resume_thread(thread), B_BAD_THREAD_ID);
	EXPECT_EQ(wait_for_thread(thread, nullptr), B_BAD_THREAD_ID);
}

TEST(Thread, ErrorsForBadArgumentsAndStates)
{
	EXPECT_EQ(spawn_thread(nullptr, "none", B_NORMAL_PRIORITY, nullptr), B_BAD_VALUE);
	EXPECT_EQ(resume_thread(-5), B_BAD_THREAD_ID);
	EXPECT_EQ(wait_for_thread(find_thread(nullptr), nullptr), B_BAD_THREAD_ID);  // itself
	EXPECT_EQ(find_thread("no thread has this name"), B_NAME_NOT_FOUND);

	thread_id thread = spawn_thread([](void*) -> int32 { return 0; }, "twice",
		B_NORMAL_PRIORITY, nullptr);
	EXPECT_EQ(resume_thread(thread), B_OK);
	EXPECT_EQ(resume_thread(thread), B_BAD_THREAD_STATE);
	RUN_WITHIN(2000, [&] { wait_for_thread(thread, nullptr); });
}

TEST(Thread, WaitingForASuspendedThreadStartsIt)
{
	thread_id thread = spawn_thread([](void*) -> int32 { return 5; }, "never resumed",
		B_NORMAL_PRIORITY, nullptr);
	status_t value = 0;
	RUN_WITHIN(2000, [&] { EXPECT_EQ(wait_for_thread(thread, &value), B_OK); });
	EXPECT_EQ(value, 5);
}

TEST(Thread, IdsArePositiveDistinctAndNeverReused)
{
	thread_id mine = find_thread(nullptr);
	EXPECT_GT(mine, 0);
	EXPECT_EQ(find_thread(nullptr), mine);

	thread_id foreign = 0;
	std::thread([&] { foreign = find_thread(nullptr); }).join();
	EXPECT_GT(foreign, 0);
	EXPECT_NE(foreign, mine);

	std::set<thread_id> seen{mine, foreign};
	thread_id last = foreign;
	for (int i = 0; i < 50; i++) {
		thread_id id = spawn_thread([](void*) -> int32 { return 0; }, "id", B_NORMAL_PRIORITY,
			nullptr);
		ASSERT_GT(id, last);
		EXPECT_TRUE(seen.insert(id).second);
		last = id;
		resume_thread(id);
		RUN_WITHIN(2000, [&] { wait_for_thread(id, nullptr); });
	}
}

// Whether this process may make a thread round-robin real-time (root, or an rtprio limit).
bool MayUseRealTime()
{
	bool allowed = false;
	std::thread probe([&] {
		sched_param param{};
		param.sched_priority = 1;
		allowed = sched_setscheduler(0, SCHED_RR, &param) == 0;
	});
	probe.join();
	return allowed;
}

TEST(Thread, HighPriorityThreadsRunWhereverTheSystemAllows)
{
	// Raising the priority may be refused (no rights); the thread must run either way. From
	// B_REAL_TIME_DISPLAY_PRIORITY up it sleeps with a timer slack of 1 us or less whatever the
	// rights, and runs round-robin where the system allows it; below, it keeps the slack it was
	// made with.
	struct Seen {
		long slack;
		int policy;
	};
	const long inherited = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
	const bool realTime = MayUseRealTime();
	for (int32 priority : {B_LOW_PRIORITY, B_NORMAL_PRIORITY, B_DISPLAY_PRIORITY,
			B_REAL_TIME_DISPLAY_PRIORITY, B_URGENT_PRIORITY, B_REAL_TIME_PRIORITY}) {
		Seen seen{-1, -1};
		thread_id thread = spawn_thread([](void* data) -> int32 {
			Seen* seen = static_cast<Seen*>(data);
			seen->slack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
			seen->policy = sched_getscheduler(0);
			return 1;
		}, "priority", priority, &seen);
		resume_thread(thread);
		status_t value = 0;
		RUN_WITHIN(2000, [&] { wait_for_thread(thread, &value); });
		EXPECT_EQ(value, 1) << "priority " << priority;
		const bool high = priority >= B_REAL_TIME_DISPLAY_PRIORITY;
		// Kernels from 6.7 on keep no slack at all for real-time threads and report 0.
		if (high)
			EXPECT_LE(seen.slack, 1000) << "priority " << priority;
		else
			EXPECT_EQ(seen.slack, inherited) << "priority " << priority;
		EXPECT_EQ(seen.policy, high && realTime ? SCHED_RR : SCHED_OTHER)
			<< "priority " << priority;
	}
}

TEST(Time, SnoozeSleepsAtLeastTheTimeAndTheClockIsMonotonic)
{
	bigtime_t start = system_time();
	EXPECT_EQ(snooze(20000), B_OK);
	bigtime_t afterSnooze = system_time();
	EXPECT_GE(afterSnooze - start, 20000);

	EXPECT_EQ(snooze_until(afterSnooze + 10000, B_SYSTEM_TIMEBASE), B_OK);
	EXPECT_GE(system_time(), afterSnooze + 10000);
	EXPECT_EQ(snooze_until(0, B_SYSTEM_TIMEBASE), B_OK);  // in the past: at once
	EXPECT_EQ(snooze(-5), B_OK);

	bigtime_t previous = system_time();
	for (int i = 0; i < 10000; i++) {
		bigtime_t now = system_time();
		ASSERT_GE(now, previous);
		previous = now;
	}
}
