#include "GameVoice.h"

#include "GameSoundDefs.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include <samplerate.h>

#include "ConverterCalls.h"

namespace {


// A libsamplerate ratio must stay within 1/256 to 256.
constexpr double kMinSpeed = 1.0 / 250;
constexpr double kMaxSpeed = 250;

// The top of the rates the band filter serves (set_game_sound_rate_band); 0 for none.
std::atomic<double> sBandTopRate{0};
std::atomic<int64> sAliveVoices{0};
// A glide is followed in steps this many frames long, counted from the frame its pass began.
constexpr int32 kGlideStep = 16;
// The band reaches down to this share of its top speed.
constexpr double kBandLowestShare = 0.95 / 16;
// Source frames libsamplerate's fastest filter reaches back at speeds up to 1 (about 19), with
// room to spare; it reaches that many times the speed above 1.
constexpr double kConverterReach = 24;

}  // namespace

void set_game_sound_rate_band(float highest)
{
	sBandTopRate.store(std::isfinite(highest) && highest > 0 ? highest : 0,
		std::memory_order_relaxed);
}

GameVoice::GameVoice(const SoundData& data, int32 deviceRate)
	:
	fData(data),
	fDeviceRate(deviceRate > 0 ? deviceRate : 44100),
	fFadeFrames((int32)lround(fDeviceRate * 0.002))
{
	sAliveVoices.fetch_add(1, std::memory_order_relaxed);
	fRate.from = fRate.to = 44100.0f;
	fPan.from = fPan.to = 0.0f;
	fGain.from = fGain.to = 1.0f;
}

GameVoice::~GameVoice()
{
	sAliveVoices.fetch_sub(1, std::memory_order_relaxed);
	for (SRC_STATE* converter : fConverters) {
		if (converter != nullptr)
			src_delete(converter);
	}
	free(fData.samples);
}

int64 GameVoice::Alive()
{
	return sAliveVoices.load(std::memory_order_relaxed);
}

status_t GameVoice::Init()
{
	for (SRC_STATE*& converter : fConverters) {
		int error = 0;
		converter = src_new(SRC_SINC_FASTEST, fData.channels, &error);
		if (converter == nullptr)
			return B_NO_MEMORY;
	}
	// A filter for the top of the band: every speed below it passes it without aliasing.
	// Without a band the voice has libsamplerate alone.
	const double bandTop = sBandTopRate.load(std::memory_order_relaxed);
	if (bandTop <= 0)
		return B_OK;
	fBandHigh = SpeedOf(bandTop) * (1 + 1e-9);
	fBandLow = kBandLowestShare * fBandHigh;
	try {
		fBand = BandFilter::ForTopSpeed(fBandHigh);
	} catch (const std::bad_alloc&) {
		fBandLow = fBandHigh = 0;
	}
	return B_OK;
}

KLAPO_NONBLOCKING double GameVoice::SpeedOf(double rate) const
{
	double speed = rate / 44100.0 * fData.rate / fDeviceRate;
	if (speed < kMinSpeed)
		return kMinSpeed;
	if (speed > kMaxSpeed)
		return kMaxSpeed;
	return speed;
}

KLAPO_NONBLOCKING void GameVoice::DropStart(uint64 generation)
{
	// Only the current pass's end is reported (a fading older one's is not): if that has ended,
	// so has this start.
	fDroppedGeneration = generation;
	if (!fHeads[fCurrent].active)
		endedGeneration.store(generation, std::memory_order_release);
}

KLAPO_NONBLOCKING void GameVoice::Start(int64 frame, uint64 generation)
{
	Playhead& old = fHeads[fCurrent];
	// A pass that has not sounded yet (restarted again before any frame of it was rendered,
	// as dense patterns do) needs no fade: it simply begins anew, and the other pass keeps
	// whatever fade it has.
	if (old.active && old.fadeLeft < 0 && old.input == 0 && !old.converting) {
		old = Playhead();
		old.active = true;
		old.generation = generation;
		old.origin = frame;
		return;
	}
	if (old.active && old.fadeLeft < 0)
		old.fadeLeft = fFadeFrames;
	// The other pass, should it still be fading from an earlier restart, is cut short.
	fCurrent = 1 - fCurrent;
	fHeads[fCurrent] = Playhead();
	fHeads[fCurrent].active = true;
	fHeads[fCurrent].generation = generation;
	fHeads[fCurrent].origin = frame;
}

KLAPO_NONBLOCKING void GameVoice::Stop()
{
	Playhead& head = fHeads[fCurrent];
	if (head.active && head.fadeLeft < 0)
		head.fadeLeft = fFadeFrames;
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

KLAPO_NONBLOCKING bool GameVoice::InBand(double speed) const
{
	return speed >= fBandLow && speed <= fBandHigh;
}

// The rate is followed in steps of kGlideStep frames counted from the frame the pass began,
// each at the speed of its middle frame. So a pass sounds the same wherever the device's
// buffers (or the commands of other voices) cut its frames: live, in a render, at any buffer
// size.
KLAPO_NONBLOCKING int64 GameVoice::StepStart(const Playhead& head, int64 frame) const
{
	int64 into = (frame - head.origin) % kGlideStep;
	if (into < 0)
		into += kGlideStep;
	return frame - into;
}

KLAPO_NONBLOCKING double GameVoice::StepSpeed(const Playhead& head, int64 frame) const
{
	return SpeedAt(StepStart(head, frame) + kGlideStep / 2);
}

// Source frames for one stretch of output, in runs of steps at one speed.
KLAPO_NONBLOCKING int32 GameVoice::Produce(Playhead& head, int32 which, float* to,
	int32 frames, int64 frame)
{
	const int32 channels = fData.channels;
	int32 produced = 0;
	while (produced < frames) {
		const int64 at = frame + produced;
		const int32 left = frames - produced;
		const double speed = StepSpeed(head, at);
		int32 count = left;
		// Where the rate moves, the run ends at the first step of another speed; elsewhere
		// every step's middle sees one rate.
		if (fRate.MovingWithin(StepStart(head, at), frame + frames + kGlideStep)) {
			count = (int32)std::min<int64>(StepStart(head, at) + kGlideStep - at, left);
			while (count < left && StepSpeed(head, at + count) == speed)
				count = std::min(count + kGlideStep, left);
		}
		const int32 made = ProduceAtSpeed(head, which, to + produced * channels, count, speed);
		produced += made;
		if (made < count)
			break;
	}
	return produced;
}

// A plain copy while the speed is exactly 1, a converter otherwise. Which converter is chosen
// when the pass begins to convert: the band filter when both this speed and the speed the
// rate is heading for lie in its band.
KLAPO_NONBLOCKING int32 GameVoice::ProduceAtSpeed(Playhead& head, int32 which, float* to,
	int32 frames, double speed)
{
	const int32 channels = fData.channels;
	if (!head.converting && speed != 1.0) {
		head.converting = true;
		head.band = InBand(speed) && InBand(SpeedOf(fRate.to));
		if (head.band)
			head.position = (double)head.input;
		else
			StartConverter(head, fConverters[which], (double)head.input, speed);
	}
	// A rate that leaves the band hands the pass to libsamplerate, from the source position
	// the band filter would have played next.
	if (head.converting && head.band && !InBand(speed)) {
		head.band = false;
		StartConverter(head, fConverters[which], head.position, speed);
	}

	if (!head.converting) {
		int64 left = fData.frames - head.input;
		int32 count = left < frames ? (int32)left : frames;
		memcpy(to, fData.samples + head.input * channels, sizeof(float) * count * channels);
		head.input += count;
		return count;
	}
	if (head.band)
		return ProduceBand(head, to, frames, speed);
	return ProduceConverted(head, fConverters[which], to, frames, speed);
}

// libsamplerate begins with silence in its filter. Within the sound it starts a few output
// frames early, on the sound itself, and drops them, so that it continues without a jump.
KLAPO_NONBLOCKING void GameVoice::StartConverter(Playhead& head, SRC_STATE* converter,
	double at, double speed)
{
	converter_calls::Reset(converter);
	int32 drop = 0;
	if (at > 0) {
		const double reach = kConverterReach * std::max(1.0, speed);
		drop = (int32)std::min({std::ceil(reach / speed), std::floor(at / speed),
			(double)kMaxRenderFrames});
	}
	head.input = std::clamp<int64>(llround(at - drop * speed), 0, fData.frames);
	if (drop > 0)
		ProduceConverted(head, converter, fDiscard, drop, speed);
}

// From the pass's position, silence before the sound's start and after its end: the first
// output frame is the source frame the pass began at, and the filter rings out after the last.
KLAPO_NONBLOCKING int32 GameVoice::ProduceBand(Playhead& head, float* to, int32 frames,
	double speed)
{
	const int32 made = fBand->Render(fData.samples, fData.frames, fData.channels,
		&head.position, speed, to, frames);
	head.input = std::min<int64>((int64)head.position, fData.frames);
	return made;
}

// At one ratio throughout: libsamplerate would otherwise ramp from the last call's ratio across
// this call's frames, and where calls begin would shape the glide.
KLAPO_NONBLOCKING int32 GameVoice::ProduceConverted(Playhead& head, SRC_STATE* converter,
	float* to, int32 frames, double speed)
{
	const int32 channels = fData.channels;
	converter_calls::SetRatio(converter, 1.0 / speed);
	int32 produced = 0;
	for (int32 round = 0; produced < frames && round < 16; round++) {
		SRC_DATA data = {};
		data.data_in = fData.samples + head.input * channels;
		data.input_frames = (long)(fData.frames - head.input);
		data.data_out = to + produced * channels;
		data.output_frames = frames - produced;
		data.src_ratio = 1.0 / speed;
		data.end_of_input = data.input_frames == 0 ? 1 : 0;
		if (converter_calls::Process(converter, &data) != 0)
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
	const float fade = (float)fFadeFrames;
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
		int32 got = want > 0 ? Produce(head, h, fScratch, want, frame) : 0;
		Mix(fScratch, out, got, frame, head);
		if (head.fadeLeft >= 0) {
			head.fadeLeft -= got;
			if (head.fadeLeft <= 0 || got < want)
				head.active = false;
		} else if (got < want) {
			head.active = false;
			if (h == fCurrent)
				endedGeneration.store(std::max(head.generation, fDroppedGeneration),
					std::memory_order_release);
		}
	}
	return Sounding();
}
