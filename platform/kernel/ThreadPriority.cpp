/*
 * Maps the kit's priorities onto Linux scheduling for a single thread, round-robin real time from
 * 100 up and nice values below, without reporting failure to the caller.
 */
#include "ThreadPriority.h"

#include <OS.h>

#include <algorithm>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

int current_kernel_thread()
{
	return (int)syscall(SYS_gettid);
}

void apply_thread_priority(int tid, int32 priority)
{
	bool self = tid == 0 || tid == current_kernel_thread();
	if (tid == 0)
		tid = current_kernel_thread();

	if (priority >= B_REAL_TIME_DISPLAY_PRIORITY) {
		// Timer slack can only be set by the thread itself.
		if (self)
			prctl(PR_SET_TIMERSLACK, 1000UL, 0, 0, 0);  // nanoseconds: 1 us
		sched_param param{};
		// 100 gives 1, 110 gives 11, and 120 or more gives 21.
		param.sched_priority = std::clamp(priority - B_REAL_TIME_DISPLAY_PRIORITY + 1, 1, 21);
		if (sched_setscheduler(tid, SCHED_RR, &param) == 0)
			return;
		setpriority(PRIO_PROCESS, tid, -10);  // fails quietly without the right
		return;
	}
	// Leaves real time first, since nice values have no effect under SCHED_RR; SCHED_OTHER
	// requires the zero priority in param.
	if (sched_getscheduler(tid) != SCHED_OTHER) {
		sched_param param{};
		sched_setscheduler(tid, SCHED_OTHER, &param);
	}
	// Priority 15 gives nice -3, 20 gives -6; 5 gives nice 5.
	if (priority > B_NORMAL_PRIORITY)
		setpriority(PRIO_PROCESS, tid, -std::min(10, (priority - B_NORMAL_PRIORITY) / 2 + 1));
	else if (priority < B_NORMAL_PRIORITY)
		setpriority(PRIO_PROCESS, tid, std::min(19, B_NORMAL_PRIORITY - priority));
}
