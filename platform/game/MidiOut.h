// MIDI out through the game-sound device, on the same clock as the sounds: a message stamped
// like a sound's start leaves at that start's frame. Devices without MIDI (all but JACK's
// "midi_out" port) drop the messages.
#pragma once

#include <SupportDefs.h>

#include "SoundClock.h"

class GameMixer;

// Any thread except the audio callback. Queues a message of one to three bytes in `mixer` for
// the stream time `when`; B_WOULD_BLOCK when the queue is full, B_BAD_VALUE for another length.
status_t midi_send(GameMixer& mixer, const uint8* bytes, int32 size,
	bigtime_t when = kSoundNow);
