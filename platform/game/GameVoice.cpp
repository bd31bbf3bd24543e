#include "GameVoice.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include <samplerate.h>

namespace {

std::atomic<int32> sDeviceRate{44100};
std::atomic<int32> sFadeFrames{88};

// A libsamplerate ratio must stay within 1/256 to 256.
constexpr double kMinSpeed = 1.0 / 250;
constexpr double kMaxSpeed = 250;

}  // namespace

void GameVoice::SetDeviceRate(int32 rate)
{
	sDeviceRate.store(rate, std::memory_order_relaxed);
	sFadeFrames.store((int32)lround(rate * 0.002), std::memory_order_relaxed);
}

GameVoice::GameVoice(const SoundData& data)
	:
	fData(data)
{
	fRate.from = fRate.to = 44100.0f;
	fPan.from = fPan.to = 0.0f;
	fGain.from = fGain.to = 1.0f;
}

GameVoice::~GameVoice()
{
	for (SRC_STATE* converter : fConverters) {
		if (converter != nullptr)
			src_delete(converter);
	}
	free(fData.samples);
}

status_t GameVoice::Init()
{
	for (SRC_STATE*& converter : fConverters) {
		int error = 0;
		converter = src_new(SRC_SINC_FASTEST, fData.channels, &error);
		if (converter == nullptr)
			return B_NO_MEMORY;
	}
	return B_OK;
}

KLAPO_NONBLOCKING double GameVoice::SpeedAt(int64 frame) const
{
	double speed = fRate.At(frame) / 44100.0 * fData.rate
		/ sDeviceRate.load(std::memory_order_relaxed);
	if (speed < kMinSpeed)
		return kMinSpeed;
	if (speed > kMaxSpeed)
		return kMaxSpeed;
	return speed;
}

KLAPO_NONBLOCKING void GameVoice::Start(int64, uint64 generation)
{
	Playhead& old = fHeads[fCurrent];
	// A pass that has not sounded yet (restarted again before any frame of it was rendered,
	// as dense patterns do) needs no fade: it simply begins anew, and the other pass keeps
	// whatever fade it has.
	if (old.active && old.fadeLeft < 0 && old.input == 0 && !old.converting) {
		old = Playhead();
		old.active = true;
		old.generation = generation;
		return;
	}
	if (old.active && old.fadeLeft < 0)
		old.fadeLeft = sFadeFrames.load(std::memory_order_relaxed);
	// The other pass, should it still be fading from an earlier restart, is cut short.
	fCurrent = 1 - fCurrent;
	fHeads[fCurrent] = Playhead();
	fHeads[fCurrent].active = true;
	fHeads[fCurrent].generation = generation;
}

KLAPO_NONBLOCKING void GameVoice::Stop()
{
	Playhead& head = fHeads[fCurrent];
	if (head.active && head.fadeLeft < 0)
		head.fadeLeft = sFadeFrames.load(std::memory_order_relaxed);
}

KLAPO_NONBLOCKING void GameVoice::SetRate(float rate, int64 frame, int64 frames)
{
	if (std::isfinite(rate) && rate > 0)
		fRate.Set(rate, frame, frames);
}

KLAPO_NONBLOCKING void GameVoice::SetPan(float pan, int64 frame, int64 frames)
{
	if (!std::isfinite(pan))
		return;
	fPan.Set(pan < -1 ? -1 : (pan > 1 ? 1 : pan), frame, frames);
}

KLAPO_NONBLOCKING void GameVoice::SetGain(float gain, int64 frame, int64 frames)
{
	if (!std::isfinite(gain))
		return;
	fGain.Set(gain < 0 ? 0 : (gain > 16 ? 16 : gain), frame, frames);
}

// Source frames for one stretch of output: a plain copy while the speed is exactly 1, the
// converter otherwise (its ratio ramps linearly across the stretch, which makes the glide).
KLAPO_NONBLOCKING int32 GameVoice::Produce(Playhead& head, SRC_STATE* converter, float* to,
	int32 frames, int64 frame)
{
	const int32 channels = fData.channels;
	double speedEnd = SpeedAt(frame + frames);
	if (!head.converting && (SpeedAt(frame) != 1.0 || speedEnd != 1.0)) {
		src_reset(converter);
		head.converting = true;
	}

	if (!head.converting) {
		int64 left = fData.frames - head.input;
		int32 count = left < frames ? (int32)left : frames;
		memcpy(to, fData.samples + head.input * channels, sizeof(float) * count * channels);
		head.input += count;
		return count;
	}

	int32 produced = 0;
	for (int32 round = 0; produced < frames && round < 16; round++) {
		SRC_DATA data = {};
		data.data_in = fData.samples + head.input * channels;
		data.input_frames = (long)(fData.frames - head.input);
		data.data_out = to + produced * channels;
		data.output_frames = frames - produced;
		data.src_ratio = 1.0 / speedEnd;
		data.end_of_input = data.input_frames == 0 ? 1 : 0;
		if (src_process(converter, &data) != 0)
			break;
		head.input += data.input_frames_used;
		produced += (int32)data.output_frames_gen;
		if (data.end_of_input && data.output_frames_gen == 0)
			break;
	}
	return produced;
}

// Pan (balance law), gain and the fade envelope, added into the stereo output.
KLAPO_NONBLOCKING void GameVoice::Mix(const float* from, float* out, int32 frames, int64 frame,
	Playhead& head)
{
	const int32 channels = fData.channels;
	const bool ramping = fPan.MovingWithin(frame, frame + frames)
		|| fGain.MovingWithin(frame, frame + frames);
	const float fade = (float)sFadeFrames.load(std::memory_order_relaxed);
	float gain = (float)fGain.At(frame);
	float pan = (float)fPan.At(frame);
	for (int32 i = 0; i < frames; i++) {
		if (ramping) {
			gain = (float)fGain.At(frame + i);
			pan = (float)fPan.At(frame + i);
		}
		float level = gain;
		if (head.fadeLeft >= 0)
			level *= (head.fadeLeft - i) / fade;
		float left = from[i * channels];
		float right = channels == 2 ? from[i * channels + 1] : left;
		out[2 * i] += left * level * (pan > 0 ? 1 - pan : 1);
		out[2 * i + 1] += right * level * (pan < 0 ? 1 + pan : 1);
	}
}

KLAPO_NONBLOCKING bool GameVoice::Render(float* out, int32 frames, int64 frame)
{
	for (int32 h = 0; h < 2; h++) {
		Playhead& head = fHeads[h];
		if (!head.active)
			continue;
		int32 want = frames;
		if (head.fadeLeft >= 0 && head.fadeLeft < want)
			want = head.fadeLeft;
		int32 got = want > 0 ? Produce(head, fConverters[h], fScratch, want, frame) : 0;
		Mix(fScratch, out, got, frame, head);
		if (head.fadeLeft >= 0) {
			head.fadeLeft -= got;
			if (head.fadeLeft <= 0 || got < want)
				head.active = false;
		} else if (got < want) {
			head.active = false;
			if (h == fCurrent)
				endedGeneration.store(head.generation, std::memory_order_release);
		}
	}
	return Sounding();
}
