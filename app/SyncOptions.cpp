#include "SyncOptions.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <AudioOutput.h>

#include "Track.h"

namespace {

constexpr int32 kMostPulsesPerBeat = 96;

}  // namespace

int32 ParseSyncOption(int argc, char** argv, int i, SyncOptions* options)
{
	const char* arg = argv[i];
	if (strcmp(arg, "--no-connect") == 0) {
		options->connectPorts = false;
		return 1;
	}
	if (strcmp(arg, "--link") == 0) {
		options->link = true;
		return 1;
	}
	if (strcmp(arg, "--link-start-stop") == 0) {
		options->linkStartStop = true;
		return 1;
	}
	if (strcmp(arg, "--jack-tracks") == 0) {
		options->jackTracks = true;
		return 1;
	}
	if (strcmp(arg, "--jack-transport") == 0) {
		options->jackTransport = true;
		return 1;
	}
	if (strcmp(arg, "--midi-clock-always") == 0) {
		options->midiClockAlways = true;
		return 1;
	}
	if (strcmp(arg, "--midi-channel") == 0) {
		const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
		char* end = nullptr;
		long channel = value != nullptr ? strtol(value, &end, 10) : 0;
		if (value == nullptr || *value == '\0' || *end != '\0' || channel < 1 || channel > 16) {
			fprintf(stderr, "klapo: --midi-channel needs a whole number from 1 to 16\n");
			return -1;
		}
		options->midiChannel = (int32)channel;
		return 2;
	}
	if (strcmp(arg, "--pulses-per-beat") == 0) {
		const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
		char* end = nullptr;
		long pulses = value != nullptr ? strtol(value, &end, 10) : 0;
		if (value == nullptr || *value == '\0' || *end != '\0' || pulses < 1
			|| pulses > kMostPulsesPerBeat) {
			fprintf(stderr, "klapo: --pulses-per-beat needs a whole number from 1 to %d\n",
				(int)kMostPulsesPerBeat);
			return -1;
		}
		options->pulsesPerBeat = (int32)pulses;
		return 2;
	}
	return 0;
}

void ApplyAudioOptions(const SyncOptions& options)
{
	AudioOutputOptions audio;
	audio.connectPorts = options.connectPorts;
	audio.trackOutputs = options.jackTracks ? kTrackCount : 0;
	audio.followTransport = options.jackTransport;
	set_audio_output_options(audio);
}
