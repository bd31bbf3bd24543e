// klapo --render OUT [--seconds S | --pulses N] [--format F] [SESSION.klapo | SOUND...]:
// the session (or the sounds, on fresh tracks) rendered to a sound file without a window or a
// sound card, through the player's own code on the offline device.
#pragma once

#include "CommandLine.h"

// Main thread, before anything else of the program has run, with the options as read. The exit
// status: 0 done, 1 a file could not be read or written (nothing is left at OUT), 2 bad options
// (the usage is printed).
int RunRenderCommand(const RenderOptions& options);
