#include "SyncOptions.h"

#include <AudioOutput.h>

#include "Track.h"

void ApplyAudioOptions(const SyncOptions& options)
{
	AudioOutputOptions audio;
	audio.connectPorts = options.connectPorts;
	audio.trackOutputs = options.jackTracks ? kTrackCount : 0;
	audio.followTransport = options.jackTransport;
	audio.leadTimebase = options.jackTimebase;
	set_audio_output_options(audio);
}
