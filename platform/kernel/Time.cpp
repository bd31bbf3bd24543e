// Sleeping and the monotonic clock.
#include <OS.h>

#include <cerrno>
#include <time.h>

KLAPO_TRUSTED_CALLS_BEGIN
// clock_gettime(CLOCK_MONOTONIC) reads the vDSO's clock page: no lock and, on Linux, no system
// call.
KLAPO_NONBLOCKING bigtime_t system_time()
{
	timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	return (bigtime_t)now.tv_sec * 1000000 + now.tv_nsec / 1000;
}
KLAPO_TRUSTED_CALLS_END

status_t snooze_until(bigtime_t time, int timeBase)
{
	if (timeBase != B_SYSTEM_TIMEBASE)
		return B_BAD_VALUE;
	if (time < 0)
		return B_OK;
	timespec until;
	until.tv_sec = time / 1000000;
	until.tv_nsec = (time % 1000000) * 1000;
	// clock_nanosleep returns the error itself; a signal only interrupts, so sleep on.
	while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
	}
	return B_OK;
}

status_t snooze(bigtime_t microseconds)
{
	if (microseconds <= 0)
		return B_OK;
	return snooze_until(system_time() + microseconds, B_SYSTEM_TIMEBASE);
}
