// The audio callback's calls into libsamplerate, which clang's effect analysis cannot see
// into, as nonblocking wrappers. Kit-private (GameVoice.cpp).
#pragma once

#include <SupportDefs.h>

#include <samplerate.h>

namespace converter_calls {

KLAPO_TRUSTED_CALLS_BEGIN

// Converts within the state src_new made and the caller's buffers: no allocation, lock or I/O.
KLAPO_NONBLOCKING inline int Process(SRC_STATE* state, SRC_DATA* data)
{
	return src_process(state, data);
}

// Clears that same state in place.
KLAPO_NONBLOCKING inline int Reset(SRC_STATE* state)
{
	return src_reset(state);
}

// Sets the ratio the next call converts at throughout, instead of ramping to it: a plain field.
KLAPO_NONBLOCKING inline int SetRatio(SRC_STATE* state, double ratio)
{
	return src_set_ratio(state, ratio);
}

KLAPO_TRUSTED_CALLS_END

}  // namespace converter_calls
