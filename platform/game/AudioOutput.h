// How the program's sound device is patched when it is a JACK client (set from the command
// line). Other devices ignore these.
#pragma once

struct AudioOutputOptions {
	// Connect out_left and out_right to the first two physical playback ports.
	bool connectPorts = true;
};

// Main thread, before the first sound is made (the device opens with the first one).
void set_audio_output_options(const AudioOutputOptions& options);
// Any thread.
AudioOutputOptions audio_output_options();
