// The JACK back end's figures for tests and the report at quit, and its reading of the
// server's frame time.
#pragma once

#include <SupportDefs.h>

// Any thread. Xruns the server reported for this client so far (0 without a JACK device).
int32 jack_audio_xruns();

// Any thread. The frames of the cycles a client missed between two of its callbacks, from the
// server's frame times of those callbacks' cycles. A cycle's frame time already counts that
// cycle's own frames, so the count goes on by this cycle's size alone, whatever size the
// cycles before it had: a new buffer size needs no case of its own. At most 0 when the
// callback ran a cycle late and read the time of the one after it.
KLAPO_NONBLOCKING inline int32 jack_missed_frames(uint32 lastFrameTime, uint32 frameTime,
	uint32 cycleFrames)
{
	return (int32)(frameTime - lastFrameTime - cycleFrames);
}
