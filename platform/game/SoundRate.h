// Bringing a decoded sound to the device's frame rate once, as it loads: a hit at the sound's
// own pitch is then a plain copy on any device, and only pitched hits pay for a converter.
#pragma once

#include <SupportDefs.h>

#include "SoundFile.h"

// Any thread except the audio callback. Converts `data` to `rate` frames a second, in time
// with the original (the converted frame n is the original at n / rate seconds) and some
// 140 dB clean: through zita-resampler's fixed-ratio filter where the two rates stand in a
// simple ratio (44100 and 48000 do), through libsamplerate's best sinc converter otherwise. B_OK with `data` at `rate` (the old samples freed, `fileChannels` kept), or an error
// with `data` untouched: B_BAD_VALUE (a rate outside the decodable ones), B_NO_MEMORY (also
// when the converted sound would exceed the decoder's limit), B_ERROR.
status_t convert_sound_rate(SoundData& data, int32 rate);
