// The one way tests wait: for a condition, with a deadline. A loaded machine only makes the
// wait longer; a deadlock or a lost message fails it instead of hanging.
//
// Header only, so that the kit tests use it without the rest of the test support.
#pragma once

#include <OS.h>

#include <functional>

namespace testsupport {

constexpr bigtime_t kDefaultTimeout = 5000000;  // 5 s: a deadlock fails instead of hanging

// Checks `condition` every `interval` microseconds until it holds; false when it still does not
// after `timeout`.
inline bool WaitFor(const std::function<bool()>& condition, bigtime_t timeout = kDefaultTimeout,
	bigtime_t interval = 1000)
{
	const bigtime_t end = system_time() + timeout;
	while (!condition()) {
		if (system_time() >= end)
			return condition();
		snooze(interval);
	}
	return true;
}

}  // namespace testsupport
