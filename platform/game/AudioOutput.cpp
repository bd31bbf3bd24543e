#include "AudioOutput.h"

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
