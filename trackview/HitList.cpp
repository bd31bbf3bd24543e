// Hit lists from the event curve, clearing curves and muting.
#include "KlapoDataView.h"

#include <algorithm>
#include <cstdlib>

#include "Klapo.h"

void KlapoDataView::FillHitList()
{
	Track& track = TheTrack();
	const int16 lumpiness = track.lumpiness;
	// The range never leaves the per-step arrays, whatever a caller put in it.
	const int32 start = std::max<int32>(fillStart, 0);
	const int32 end = std::min<int32>(fillEnd, kStepCapacity);

	float accumulator = 0;
	for (int32 i = start; i < end; i++) {
		// Both draws on every step, r1 first, whichever rule decides the step.
		const long r1 = random() % 100;
		const long r2 = random() % 100;
		const float e = track.events[i];

		bool hit;
		if (r2 < lumpiness)
			hit = (double)e * 100.0 > (double)r1;
		else
			hit = accumulator >= 1.0f;
		track.hits[i] = hit ? 1 : 0;

		if (accumulator >= 1.0f)
			accumulator = accumulator - 1.0f;
		accumulator = accumulator + e;
	}
	Draw(dataRect);
}

void KlapoDataView::Clear()
{
	const int16 saved = mode;
	mode = MODE_CLEAR;
	Draw(controlColumn);
	mode = saved;

	Track& track = TheTrack();
	const int32 n = RowLength();
	float value = 0;
	switch (mode) {
		case CURVE_GAIN: value = 0.5f; break;
		case CURVE_EVENTS:
		case CURVE_PAN:
		case CURVE_FREQ: value = 0; break;
		default: return;
	}
	Relaxed<float>* curve = track.Curve(mode);
	for (int32 i = 0; i < n; i++)
		curve[i] = value;

	if (mode == CURVE_EVENTS) {
		fillStart = 0;
		fillEnd = (int16)n;
		FillHitList();
	}
}

void KlapoDataView::ClearAll()
{
	const int16 saved = mode;
	mode = MODE_CLEAR;
	Draw(controlColumn);
	for (int16 kind = CURVE_EVENTS; kind <= CURVE_FREQ; kind++) {
		mode = kind;
		Clear();
	}
	mode = saved;
}

void KlapoDataView::ToggleMute()
{
	Track& track = TheTrack();
	track.muted = track.muted ^ 1;
	Draw(controlColumn);
}
