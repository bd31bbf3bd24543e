// Maps the kit's priority scale onto what Linux allows the process. Internal to the kernel kit.
#pragma once

#include <SupportDefs.h>

// Any thread, for the kernel thread tid (0: the caller). Priorities above normal ask for a lower
// nice value; from 100 up for a low round-robin real-time class (falling back to nice) and, for
// the calling thread, a 1 us timer slack. Whatever the system refuses is ignored.
void apply_thread_priority(int tid, int32 priority);

// Any thread. The caller's kernel thread id.
int current_kernel_thread();
