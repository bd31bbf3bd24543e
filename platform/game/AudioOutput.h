// How the program's sound device is patched when it is a JACK client (set from the command
// line). Other devices ignore these.
#pragma once

#include <SupportDefs.h>

struct AudioOutputOptions {
	// Connect out_left and out_right to the first two physical playback ports.
	bool connectPorts = true;
	// Stereo output pairs beside the main one, pair i carrying the voices given track output
	// i alone (BSimpleGameSound::SetTrackOutput); 0 for none.
	int32 trackOutputs = 0;
	// Read the transport on every cycle, for GameMixer::Transport, and let a start wait until
	// the program is ready for it (sound_transport_ready).
	bool followTransport = false;
	// Be the transport's timebase master (when no other client is), giving bars and beats at
	// the tempo of sound_transport_set_timebase.
	bool leadTimebase = false;
};

// Main thread, before the first sound is made (the device opens with the first one).
void set_audio_output_options(const AudioOutputOptions& options);
// Any thread.
AudioOutputOptions audio_output_options();

// What the sound device is doing, for the program to show. Only a JACK device has any of it.
struct AudioOutputState {
	// The JACK server went away: the sound goes nowhere (playback and time carry on).
	bool serverGone = false;
	// Cycles the JACK client missed so far (its own xruns, not other clients').
	int32 xruns = 0;
};

// Any thread. Opens no device.
AudioOutputState audio_output_state();
