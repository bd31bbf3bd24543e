// Types shared by the game-sound service: attribute records and attribute numbers.
#pragma once

#include <SupportDefs.h>

class BGameSoundDevice;

// One attribute change: the attribute moves to `value` over `duration` microseconds.
struct gs_attribute {
	int32 attribute;
	bigtime_t duration;
	float value;
	uint32 flags;
};

enum : int32 {
	// Playback rate in Hz: rate r plays a sound at r / 44100 of its natural speed.
	B_GS_SAMPLING_RATE = 130,
};

// Main thread, before the first sound. A program started with KLAPO_AUDIO naming no audio back
// end prints the names there are and ends with status 2.
void check_audio_choice();

// Any thread. Sounds made from now on play the rates (B_GS_SAMPLING_RATE) from `highest` Hz down
// to a sixteenth of it through a band filter (BandFilter.h, at well under half of
// libsamplerate's cost); every other rate, and every rate while no band is set (0, the
// default), goes through libsamplerate. A program that plays a known range of rates sets the
// top of that range once, before it loads its sounds.
void set_game_sound_rate_band(float highest);
