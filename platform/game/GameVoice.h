// One decoded sound as the mixer plays it. The sample data and the converters are made on the
// loading thread; after the voice is handed to the mixer, everything below "callback
// state" belongs to the audio callback alone, and the counters are how callers see progress.
#pragma once

#include <atomic>
#include <memory>

#include <SupportDefs.h>

#include "BandFilter.h"
#include "SoundFile.h"

typedef struct SRC_STATE_tag SRC_STATE;

// The longest stretch the callback renders in one go; scratch buffers are this long.
static constexpr int32 kMaxRenderFrames = 512;

// A value moving linearly from `from` to `to` between two device frames.
struct Ramp {
	float from = 0;
	float to = 0;
	int64 startFrame = 0;
	int64 endFrame = 0;

	KLAPO_NONBLOCKING double At(int64 frame) const
	{
		if (frame >= endFrame)
			return to;
		if (frame <= startFrame)
			return from;
		return from + (double)(to - from) * (double)(frame - startFrame)
			/ (double)(endFrame - startFrame);
	}
	KLAPO_NONBLOCKING bool MovingWithin(int64 frame, int64 end) const
	{
		return endFrame > frame && startFrame < end && from != to;
	}
	KLAPO_NONBLOCKING void Set(float target, int64 frame, int64 frames)
	{
		from = (float)At(frame);
		to = target;
		startFrame = frame;
		endFrame = frame + (frames > 0 ? frames : 0);
	}
};

// One pass through the sound: the voice has two, so that a restart can fade out the old
// pass while the new one begins.
struct Playhead {
	bool active = false;
	bool converting = false;  // through a converter rather than a plain copy
	bool band = false;        // converting through the band filter, not libsamplerate
	int64 input = 0;          // next source frame to copy or feed
	double position = 0;      // the band filter's source position
	int64 origin = 0;         // device frame the pass began at: where its glide steps start
	int32 fadeLeft = -1;      // frames of fade-out left; -1 while not fading
	uint64 generation = 0;    // which StartPlaying began this pass
};

class GameVoice {
public:
	// Loading thread. Takes the decoded data, to be played by a mixer at `deviceRate`; Init
	// makes the converters.
	GameVoice(const SoundData& data, int32 deviceRate);
	~GameVoice();
	status_t Init();
	// Any thread. Voices made and not yet freed, in every mixer: how tests see that a retired
	// voice is freed once its mixer has let go of it.
	static int64 Alive();

	// Audio callback. Commands, applied at device frame `frame`.
	KLAPO_NONBLOCKING void Start(int64 frame, uint64 generation);
	KLAPO_NONBLOCKING void Stop();
	KLAPO_NONBLOCKING void SetRate(float rate, int64 frame, int64 frames);
	KLAPO_NONBLOCKING void SetPan(float pan, int64 frame, int64 frames);
	KLAPO_NONBLOCKING void SetGain(float gain, int64 frame, int64 frames);
	// Audio callback. A start that will never sound (dropped before its frame): it is over once
	// the current pass, if it still sounds, is.
	KLAPO_NONBLOCKING void DropStart(uint64 generation);

	// Audio callback. Adds `frames` (at most kMaxRenderFrames) stereo frames starting at device
	// frame `frame` into `out`. False once the voice has gone quiet.
	KLAPO_NONBLOCKING bool Render(float* out, int32 frames, int64 frame);
	KLAPO_NONBLOCKING bool Sounding() const { return fHeads[0].active || fHeads[1].active; }

	const SoundData& Data() const { return fData; }

	// Shared with callers: StartPlaying counts up `startsPosted`; the callback stores the
	// generation of a pass that ran out in `endedGeneration`; StopPlaying stores the count it
	// stopped in `stoppedGeneration`.
	std::atomic<uint64> startsPosted{0};
	std::atomic<uint64> endedGeneration{0};
	std::atomic<uint64> stoppedGeneration{0};
	// Set by the owner at any time: the device's track output that also carries this voice
	// alone (-1: only the main mix).
	std::atomic<int32> trackOutput{-1};

	// Mixer bookkeeping, callback only (except `nextRetired`, see GameMixer).
	int32 activeIndex = -1;
	bool retiring = false;
	size_t retireTicket = 0;
	GameVoice* nextRetiring = nullptr;
	GameVoice* nextRetired = nullptr;

private:
	KLAPO_NONBLOCKING double SpeedOf(double rate) const;
	KLAPO_NONBLOCKING double SpeedAt(int64 frame) const { return SpeedOf(fRate.At(frame)); }
	KLAPO_NONBLOCKING bool InBand(double speed) const;
	KLAPO_NONBLOCKING int64 StepStart(const Playhead& head, int64 frame) const;
	KLAPO_NONBLOCKING double StepSpeed(const Playhead& head, int64 frame) const;
	KLAPO_NONBLOCKING int32 Produce(Playhead& head, int32 which, float* to, int32 frames,
		int64 frame);
	KLAPO_NONBLOCKING int32 ProduceAtSpeed(Playhead& head, int32 which, float* to,
		int32 frames, double speed);
	KLAPO_NONBLOCKING void StartConverter(Playhead& head, SRC_STATE* converter, double at,
		double speed);
	KLAPO_NONBLOCKING int32 ProduceBand(Playhead& head, float* to, int32 frames, double speed);
	KLAPO_NONBLOCKING int32 ProduceConverted(Playhead& head, SRC_STATE* converter, float* to,
		int32 frames, double speed);
	KLAPO_NONBLOCKING void Mix(const float* from, float* out, int32 frames, int64 frame,
		Playhead& head);

	SoundData fData;
	int32 fDeviceRate;  // the rate of the mixer that plays the voice
	int32 fFadeFrames;  // about 2 ms at that rate
	// A libsamplerate converter per pass, and the band filter both passes share. The band
	// filter serves the speeds between fBandLow and fBandHigh (every rate the instrument
	// itself plays, at well under half of libsamplerate's cost); libsamplerate serves any other
	// speed.
	SRC_STATE* fConverters[2] = {nullptr, nullptr};
	std::shared_ptr<const BandFilter> fBand;
	double fBandLow = 0;
	double fBandHigh = 0;

	// Callback state.
	Playhead fHeads[2];
	int32 fCurrent = 0;
	uint64 fDroppedGeneration = 0;  // the last start dropped
	Ramp fRate;
	Ramp fPan;
	Ramp fGain;
	float fScratch[kMaxRenderFrames * 2];
	// What a converter taken mid-stretch renders ahead of the pass's position and drops.
	float fDiscard[kMaxRenderFrames * 2];
};
