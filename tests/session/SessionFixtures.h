// Sessions for the tests: one with every field away from its start-up value.
#pragma once

#include <memory>

#include "SessionState.h"

// Every field differs from the start-up state, with floats that are hard to write exactly
// (thirds, tenths, a subnormal, negative zero) and sounds inside and outside `folder`.
std::unique_ptr<SessionState> BusySession(const std::string& folder);
