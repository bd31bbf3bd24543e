// Taking back what is queued, so that a stop is heard when it is made and not once the sounds and
// MIDI messages sent ahead of it have played.
#pragma once

#include <SupportDefs.h>

#include "SoundClock.h"

class GameMixer;

// Any thread except the audio callback. Every sound start, change and MIDI message queued so far
// in `mixer` for the stream time `from` or later is dropped, except MIDI note-offs (a note already sounding
// still ends). B_WOULD_BLOCK when the queue is full: then nothing is dropped.
status_t sound_drop_from(GameMixer& mixer, bigtime_t from);
