// The JACK back end's figures for tests and the report at quit, and its reading of the
// server's frame time.
#pragma once

#include <SupportDefs.h>

// Any thread. The xruns of this client so far: the times its cycles' frame times showed cycles
// it missed (0 without a JACK device). Other clients' xruns are not counted.
int32 jack_audio_xruns();
// Any thread. Whether the JACK device's server went away; its fallback plays silently since.
bool jack_audio_server_gone();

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
