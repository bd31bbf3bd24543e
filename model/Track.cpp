#include "Track.h"

void Track::SetDefaults()
{
	for (int32 i = 0; i < kStepCapacity; i++) {
		hits[i] = 0;
		events[i] = 0.0f;
		pan[i] = 0.0f;
		gain[i] = 0.5f;
		freq[i] = 0.0f;
	}
	muted = 0;
	lumpiness = 50;
	freqRange = 1000.0f;
	speed = 0.5f;
	position = 0.0f;
	trackGain = 1.0f;
	glissTime = 0.0f;
	lastStep = -1;
	loop.Set(0, kStepCount - 1);
}

Relaxed<float>* Track::Curve(int16 kind)
{
	switch (kind) {
		case CURVE_EVENTS: return events;
		case CURVE_PAN: return pan;
		case CURVE_GAIN: return gain;
		case CURVE_FREQ: return freq;
		default: return nullptr;
	}
}

const Relaxed<float>* Track::Curve(int16 kind) const
{
	return const_cast<Track*>(this)->Curve(kind);
}
