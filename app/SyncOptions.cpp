#include "SyncOptions.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <AudioOutput.h>

#include "Track.h"

namespace {

constexpr int32 kMostPulsesPerBeat = 96;
constexpr int32 kMostBeatsPerBar = 16;

// The whole number from `low` to `high` after option argv[i] into `*value`; false after
// printing to standard error why it is wrong.
bool parse_count(int argc, char** argv, int i, int32 low, int32 high, int32* value)
{
	const char* text = i + 1 < argc ? argv[i + 1] : nullptr;
	char* end = nullptr;
	long number = text != nullptr ? strtol(text, &end, 10) : 0;
	if (text == nullptr || *text == '\0' || *end != '\0' || number < low || number > high) {
		fprintf(stderr, "klapo: %s needs a whole number from %d to %d\n", argv[i], (int)low,
			(int)high);
		return false;
	}
	*value = (int32)number;
	return true;
}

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
	if (strcmp(arg, "--jack-timebase") == 0) {
		// The bars and beats it gives are those its pulses fall on: it follows too.
		options->jackTimebase = true;
		options->jackTransport = true;
		return 1;
	}
	if (strcmp(arg, "--midi-clock-always") == 0) {
		options->midiClockAlways = true;
		return 1;
	}
	if (strcmp(arg, "--midi-mute-notes") == 0) {
		options->midiMuteNotes = true;
		return 1;
	}
	if (strcmp(arg, "--midi-clock-in") == 0) {
		options->midiClockIn = true;
		return 1;
	}
	if (strcmp(arg, "--midi-channel") == 0)
		return parse_count(argc, argv, i, 1, 16, &options->midiChannel) ? 2 : -1;
	if (strcmp(arg, "--pulses-per-beat") == 0)
		return parse_count(argc, argv, i, 1, kMostPulsesPerBeat, &options->pulsesPerBeat) ? 2 : -1;
	if (strcmp(arg, "--link-quantum") == 0)
		return parse_count(argc, argv, i, 1, kMostBeatsPerBar, &options->linkQuantum) ? 2 : -1;
	return 0;
}

void ApplyAudioOptions(const SyncOptions& options)
{
	AudioOutputOptions audio;
	audio.connectPorts = options.connectPorts;
	audio.trackOutputs = options.jackTracks ? kTrackCount : 0;
	audio.followTransport = options.jackTransport;
	audio.leadTimebase = options.jackTimebase;
	set_audio_output_options(audio);
}
