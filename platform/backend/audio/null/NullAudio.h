// The null device: renders on its own thread, paced by the clock, and throws the sound away
// (or copies it into a buffer that a benchmark provides).
#pragma once

#include <SupportDefs.h>

// Any thread. From now on every rendered frame is also copied into `buffer` (interleaved
// stereo) until `frames` frames are there; nullptr stops copying.
void null_audio_capture(float* buffer, int64 frames);
// Any thread. Frames copied into the capture buffer so far.
int64 null_audio_captured_frames();
