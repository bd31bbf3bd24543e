// The transport of a sound device (GameMixer::Transport), when it has one (a JACK server's, with
// AudioOutputOptions::followTransport): whether it rolls, and the tempo its master gives.
#pragma once

#include <SupportDefs.h>

struct SoundTransport {
	bool rolling = false;
	// Beats per minute as the transport's master gives them; 0 while it gives none.
	double beatsPerMinute = 0;
};
