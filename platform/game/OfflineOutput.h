// The program's sound device as a render target: no sound card, frames made only when asked
// for, against a clock that moves exactly with them. A render to a file plays through the same
// mixer and voices as the instrument does live.
#pragma once

#include <SupportDefs.h>

// Main thread, before the first sound is made (the device opens with the first one).
void use_offline_sound_device();
// The thread that renders. `frames` stereo frames into `out`, in device buffers; B_NO_INIT
// unless the offline device is the program's device.
status_t render_offline_frames(float* out, int32 frames);
// Any thread. Frames rendered so far.
int64 offline_frames_rendered();
