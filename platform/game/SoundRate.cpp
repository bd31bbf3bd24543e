#include "SoundRate.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include <samplerate.h>
#include <zita-resampler/resampler.h>

namespace {

// The filter rings on after the last frame (a sound cut off while loud); that much silence
// goes in after it, as a converter playing the sound at a hit lets it ring too.
constexpr int32 kRingFrames = 32;
// zita-resampler's fixed-ratio filter at this half length: some 140 dB clean, as
// libsamplerate's best converter, in a tenth of its time.
constexpr unsigned kHalfLength = 96;

// Through zita-resampler's polyphase filter, where the two rates stand in a simple ratio (every
// usual pair does); false for any other pair.
bool convert_rational(const SoundData& data, int32 rate, float* converted, int64 length)
{
	Resampler resampler;
	if (resampler.setup((unsigned)data.rate, (unsigned)rate, (unsigned)data.channels,
			kHalfLength) != 0)
		return false;
	// Half a filter of silence first, so that the first output frame is the sound's first.
	resampler.inp_data = nullptr;
	resampler.inp_count = (unsigned)(resampler.inpsize() / 2 - 1);
	resampler.out_data = converted;
	resampler.out_count = (unsigned)length;
	resampler.process();
	resampler.inp_data = data.samples;
	resampler.inp_count = (unsigned)data.frames;
	resampler.process();
	// Then silence, for the ring and the filter's delay, until the output is complete.
	for (int32 round = 0; resampler.out_count > 0 && round < 64; round++) {
		resampler.inp_data = nullptr;
		resampler.inp_count = (unsigned)resampler.inpsize();
		resampler.process();
	}
	return resampler.out_count == 0;
}

// Through libsamplerate's best sinc converter, which takes any ratio.
status_t convert_any(const SoundData& data, int32 rate, float* converted, int64 length)
{
	int error = 0;
	SRC_STATE* state = src_new(SRC_SINC_BEST_QUALITY, data.channels, &error);
	if (state == nullptr)
		return B_NO_MEMORY;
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
		pass.src_ratio = rate / data.rate;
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
	if (status == B_OK && made < length)
		memset(converted + made * data.channels, 0,
			sizeof(float) * (size_t)(length - made) * data.channels);
	return status;
}

}  // namespace

status_t convert_sound_rate(SoundData& data, int32 rate)
{
	if (rate < kMinFileRate || rate > kMaxFileRate || data.samples == nullptr
		|| data.frames <= 0 || data.channels < 1 || data.channels > 2)
		return B_BAD_VALUE;
	if (data.rate == rate)
		return B_OK;
	const int64 length = (int64)std::ceil((double)(data.frames + kRingFrames) * (rate / data.rate));
	if (length > kMaxDecodedBytes / 4 / data.channels)
		return B_NO_MEMORY;
	float* converted = (float*)malloc((size_t)length * data.channels * sizeof(float));
	if (converted == nullptr)
		return B_NO_MEMORY;
	status_t status = B_OK;
	if (!convert_rational(data, rate, converted, length))
		status = convert_any(data, rate, converted, length);
	if (status != B_OK) {
		free(converted);
		return status;
	}
	for (int64 i = 0; i < length * data.channels; i++) {
		if (!std::isfinite(converted[i]))
			converted[i] = 0.0f;
	}
	free(data.samples);
	data.samples = converted;
	data.frames = length;
	data.rate = rate;
	return B_OK;
}
