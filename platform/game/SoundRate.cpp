#include "SoundRate.h"

#include <cmath>
#include <cstdlib>

#include <samplerate.h>

namespace {

constexpr int32 kRingFrames = 32;

}  // namespace

status_t convert_sound_rate(SoundData& data, int32 rate)
{
	if (rate < kMinFileRate || rate > kMaxFileRate || data.samples == nullptr
		|| data.frames <= 0 || data.channels < 1 || data.channels > 2)
		return B_BAD_VALUE;
	if (data.rate == rate)
		return B_OK;
	const double ratio = rate / data.rate;
	// The filter rings on after the last frame (a sound cut off while loud); that much
	// silence goes in after it, as a converter playing the sound at a hit lets ring too.
	const int64 length = (int64)std::ceil((double)(data.frames + kRingFrames) * ratio);
	if (length > kMaxDecodedBytes / 4 / data.channels)
		return B_NO_MEMORY;
	float* converted = (float*)malloc((size_t)length * data.channels * sizeof(float));
	if (converted == nullptr)
		return B_NO_MEMORY;
	int error = 0;
	SRC_STATE* state = src_new(SRC_SINC_BEST_QUALITY, data.channels, &error);
	if (state == nullptr) {
		free(converted);
		return B_NO_MEMORY;
	}
	static const float kSilence[kRingFrames * 2] = {};
	int64 used = 0, made = 0, silent = 0;
	status_t status = B_OK;
	while (made < length) {
		const bool inSound = used < data.frames;
		SRC_DATA pass = {};
		pass.data_in = inSound ? data.samples + used * data.channels : kSilence;
		pass.input_frames = (long)(inSound ? data.frames - used : kRingFrames - silent);
		pass.data_out = converted + made * data.channels;
		pass.output_frames = (long)(length - made);
		pass.src_ratio = ratio;
		pass.end_of_input = inSound ? 0 : 1;
		if (src_process(state, &pass) != 0) {
			status = B_ERROR;
			break;
		}
		(inSound ? used : silent) += pass.input_frames_used;
		made += pass.output_frames_gen;
		if (pass.output_frames_gen == 0 && (!inSound || pass.input_frames_used == 0))
			break;
	}
	src_delete(state);
	if (status != B_OK || made == 0) {
		free(converted);
		return status != B_OK ? status : B_ERROR;
	}
	for (int64 i = 0; i < made * data.channels; i++) {
		if (!std::isfinite(converted[i]))
			converted[i] = 0.0f;
	}
	free(data.samples);
	data.samples = converted;
	data.frames = made;
	data.rate = rate;
	return B_OK;
}
