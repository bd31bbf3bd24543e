#include "AudioOutput.h"

#include "audio/jack/JackAudio.h"

namespace {

// Written once on the main thread before any other thread reads it.
AudioOutputOptions sOptions;

}  // namespace

void set_audio_output_options(const AudioOutputOptions& options)
{
	sOptions = options;
}

AudioOutputOptions audio_output_options()
{
	return sOptions;
}

AudioOutputState audio_output_state()
{
	AudioOutputState state;
	state.serverGone = jack_audio_server_gone();
	state.xruns = jack_audio_xruns();
	return state;
}
