// The transport of the program's sound device, when it has one (a JACK server's, with
// AudioOutputOptions::followTransport): whether it rolls, and the tempo its master gives.
#pragma once

#include <SupportDefs.h>

struct SoundTransport {
	bool rolling = false;
	// Beats per minute as the transport's master gives them; 0 while it gives none.
	double beatsPerMinute = 0;
};

// Any thread except the audio callback. The transport as the last audio cycle saw it; false
// when the device has none (every device but JACK's, and JACK's once its server is gone).
bool sound_transport(SoundTransport* transport);
