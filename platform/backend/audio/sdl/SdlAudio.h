// Benchmarks of the SDL back end: when each callback ran, so that a captured stream (SDL's disk
// driver) can be mapped back to the moments its buffers went out.
#pragma once

#include <SupportDefs.h>

// Any thread. From now on the audio clock's reading at the start of every callback is stored in
// `times` until `capacity` entries are there; nullptr stops.
void sdl_audio_log_callbacks(bigtime_t* times, int64 capacity);
// Any thread. Entries stored so far.
int64 sdl_audio_logged_callbacks();
