// The pattern operations over one track. Intermediate arithmetic is double precision; values are
// rounded to float when stored.
#include "PatternEdits.h"

#include <algorithm>
#include <cmath>

namespace pattern_edit {

namespace {

constexpr int16 kLastStep = kStepCount - 1;

// Wraps a shifted value that left its range to the opposite bound.
float WrapShifted(double x, double low, double high)
{
	if (x > high)
		return (float)low;
	if (x < low)
		return (float)high;
	return (float)x;
}

bool IsBipolar(int16 kind)
{
	return kind == CURVE_PAN || kind == CURVE_FREQ;
}

}  // namespace

void FillHitList(Track& track, int32 start, int32 end, HitDraws& draws)
{
	const int16 lumpiness = track.lumpiness;
	start = std::max<int32>(start, 0);
	end = std::min<int32>(end, kStepCapacity);

	float accumulator = 0;
	for (int32 i = start; i < end; i++) {
		// Both draws on every step, r1 first, whichever rule decides the step.
		const int32 r1 = draws.Draw();
		const int32 r2 = draws.Draw();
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
}

void Clear(Track& track, int16 kind, int32 length, HitDraws& draws)
{
	Relaxed<float>* curve = track.Curve(kind);
	if (curve == nullptr)
		return;
	const float value = kind == CURVE_GAIN ? 0.5f : 0.0f;
	for (int32 i = 0; i < length; i++)
		curve[i] = value;
	if (kind == CURVE_EVENTS)
		FillHitList(track, 0, length, draws);
}

void ClearAll(Track& track, int32 length, HitDraws& draws)
{
	for (int16 kind = CURVE_EVENTS; kind <= CURVE_FREQ; kind++)
		Clear(track, kind, length, draws);
}

void ToggleMute(Track& track)
{
	track.muted = track.muted ^ 1;
}

void ShiftLeftRight(Track& track, int16 kind, int32 length, bool towardStart)
{
	Relaxed<float>* curve = track.Curve(kind);
	const int32 last = length - 1;
	if (curve == nullptr || last < 0)
		return;
	const bool withHits = kind == CURVE_EVENTS;
	if (towardStart) {
		const float first = curve[0];
		const uint8 firstHit = track.hits[0];
		for (int32 i = 0; i < last; i++) {
			curve[i] = curve[i + 1];
			if (withHits)
				track.hits[i] = track.hits[i + 1];
		}
		curve[last] = first;
		if (withHits)
			track.hits[last] = firstHit;
	} else {
		const float end = curve[last];
		const uint8 endHit = track.hits[last];
		for (int32 i = last; i > 0; i--) {
			curve[i] = curve[i - 1];
			if (withHits)
				track.hits[i] = track.hits[i - 1];
		}
		curve[0] = end;
		if (withHits)
			track.hits[0] = endHit;
	}
}

void ShiftUpDown(Track& track, int16 kind, int32 length, bool up, float step)
{
	if (kind != CURVE_PAN && kind != CURVE_GAIN && kind != CURVE_FREQ)
		return;
	Relaxed<float>* curve = track.Curve(kind);
	const double low = kind == CURVE_GAIN ? 0 : -1;
	const double delta = (up ? 1.0 : -1.0) * step;
	// The comparisons are made on the unrounded sum of the two floats.
	for (int32 i = 0; i < length; i++)
		curve[i] = WrapShifted((double)curve[i] + delta, low, 1);
}

void SkewLeftRight(Track& track, int16 kind, int32 length, bool anchoredAtStart, float skewFactor)
{
	Relaxed<float>* curve = track.Curve(kind);
	const int32 last = length - 1;
	if (curve == nullptr || last < 0)
		return;
	const bool withHits = kind == CURVE_EVENTS;
	const double stride = skewFactor;

	// Every source index lies at or beyond the destination on the side not yet written, so
	// resampling in place reads only old values.
	if (anchoredAtStart) {
		double p = 0;
		for (int32 i = 0; i <= last; i++) {
			const int64 k = (int64)p;
			const double f = p - (double)k;
			const float w = (float)(1.0 - f);
			const double a = std::min(p, (double)last);
			const double b = std::min(p + 1, (double)last);
			const int32 ia = (int32)a;
			const int32 ib = (int32)b;
			const double value = (double)w * curve[ia] + f * curve[ib];
			if (withHits)
				track.hits[i] = track.hits[w > 0.9 ? ia : ib] != 0 ? 1 : 0;
			curve[i] = (float)value;
			p = a + stride;
		}
	} else {
		double p = last;
		for (int32 i = last; i >= 0; i--) {
			const int64 k = (int64)p;
			const double f = p - (double)k;
			const float w = (float)(1.0 - f);
			const double a = std::max(p, 0.0);
			const double b = std::min(p + 1, (double)last);
			const int32 ia = (int32)a;
			const int32 ib = (int32)b;
			const double value = (double)w * curve[ia] + f * curve[ib];
			if (withHits)
				track.hits[i] = track.hits[w > 0.1 ? ia : ib] != 0 ? 1 : 0;
			curve[i] = (float)value;
			p = a - stride;
		}
	}
}

void SkewUpDown(Track& track, int16 kind, int32 length, bool up)
{
	Relaxed<float>* curve = track.Curve(kind);
	const bool bipolar = IsBipolar(kind);
	if (curve == nullptr || !(bipolar || kind == CURVE_GAIN))
		return;
	for (int32 i = 0; i < length; i++) {
		const float v = curve[i];
		double result;
		if (bipolar) {
			// Mapped to 0 to 1, moved 5 % toward the bound, mapped back.
			const float b = (float)((v + 1.0) * 0.5);
			const float d = up ? (float)((1.0 - b) * 0.05) : (float)(b * 0.05);
			result = up ? 2.0 * ((double)b + d) - 1.0 : 2.0 * ((double)b - d) - 1.0;
			result = up ? std::min(result, 1.0) : std::max(result, -1.0);
		} else {
			const float d = up ? (float)((1.0 - v) * 0.05) : (float)(v * 0.05);
			result = up ? (double)v + d : (double)v - d;
			result = up ? std::min(result, 1.0) : std::max(result, 0.0);
		}
		curve[i] = (float)result;
	}
}

void FlipLeftRight(Track& track, int16 kind, int32 length, float* buffer)
{
	Relaxed<float>* curve = track.Curve(kind);
	const int32 last = length - 1;
	if (curve == nullptr || last < 0)
		return;
	if (kind == CURVE_EVENTS) {
		for (int32 i = 0; i <= last; i++)
			buffer[i] = track.hits[last - i] != 0 ? 1.0f : 0.0f;
		for (int32 i = 0; i <= last; i++)
			track.hits[i] = buffer[i] != 0 ? 1 : 0;
	}
	for (int32 i = 0; i <= last; i++)
		buffer[i] = curve[last - i];
	for (int32 i = 0; i <= last; i++)
		curve[i] = buffer[i];
}

void FlipUpDown(Track& track, int16 kind, int32 length)
{
	for (int32 i = 0; i < length; i++) {
		switch (kind) {
			case CURVE_PAN: track.pan[i] = -track.pan[i]; break;
			case CURVE_GAIN: track.gain[i] = (float)(1.0 - track.gain[i]); break;
			case CURVE_FREQ: track.freq[i] = -track.freq[i]; break;
			default: return;
		}
	}
}

void Smooth(Track& track, int16 kind, int32 length, HitDraws& draws)
{
	Relaxed<float>* curve = track.Curve(kind);
	const int32 last = length - 1;
	if (curve == nullptr || last < 0)
		return;
	// A ring, smoothed in place: prev already holds its new value.
	for (int32 i = 0; i <= last; i++) {
		const int32 next = i + 1 == length ? 0 : i + 1;
		const int32 prev = i == 0 ? last : i - 1;
		const double sum = (double)curve[i] + (double)curve[next] + (double)curve[prev];
		curve[i] = (float)(sum / 3.0);
	}
	if (kind == CURVE_EVENTS)
		FillHitList(track, 0, length, draws);
}

LoopSpan MoveLeftLoopPoint(Track& track, bool inward)
{
	const LoopSpan loop = track.loop.Get();
	int16 left = loop.loopLeft;
	if (inward) {
		if (left + 1 < loop.loopRight)
			left++;
	} else if (left - 1 >= 0) {
		left--;
	}
	track.loop.Set(left, loop.loopRight);
	return track.loop.Get();
}

LoopSpan MoveLeftLoopPoint(Track& track, float step)
{
	const LoopSpan loop = track.loop.Get();
	int16 left = loop.loopLeft;
	// Refused: a position at or right of the right point, and one left of step 0.
	if (step < loop.loopRight && std::trunc(step) >= 0)
		left = (int16)step;
	track.loop.Set(left, loop.loopRight);
	return track.loop.Get();
}

LoopSpan MoveRightLoopPoint(Track& track, bool inward)
{
	const LoopSpan loop = track.loop.Get();
	int16 right = loop.loopRight;
	if (inward) {
		if (right - 1 > loop.loopLeft)
			right--;
	} else if (right + 1 <= kLastStep) {
		right++;
	}
	track.loop.Set(loop.loopLeft, right);
	return track.loop.Get();
}

LoopSpan MoveRightLoopPoint(Track& track, float step)
{
	const LoopSpan loop = track.loop.Get();
	int16 right = loop.loopRight;
	if (step > loop.loopLeft) {
		const int16 candidate = step > kLastStep ? kLastStep : (int16)step;
		// A fractional position just right of loopLeft would truncate onto it: refused.
		if (candidate > loop.loopLeft)
			right = candidate;
	}
	track.loop.Set(loop.loopLeft, right);
	return track.loop.Get();
}

void CopyCurve(const Track& track, int16 kind, float* copyCurve)
{
	const Relaxed<float>* curve = track.Curve(kind);
	if (curve == nullptr)
		return;
	const bool bipolar = IsBipolar(kind);
	for (int32 i = 0; i < kStepCapacity; i++) {
		const float v = curve[i];
		copyCurve[i] = bipolar ? (float)((v + 1.0) * 0.5) : v;
	}
}

void PasteCurve(Track& track, int16 kind, int32 length, const float* copyCurve, HitDraws& draws)
{
	Relaxed<float>* curve = track.Curve(kind);
	if (curve == nullptr)
		return;
	const bool bipolar = IsBipolar(kind);
	for (int32 i = 0; i < kStepCapacity; i++) {
		const float v = copyCurve[i];
		if (bipolar) {
			const float doubled = (float)(2.0 * v);
			curve[i] = (float)(doubled - 1.0);
		} else {
			curve[i] = v;
		}
	}
	if (kind == CURVE_EVENTS)
		FillHitList(track, 0, length, draws);
}

bool ShiftCopy(const Track& track, int16 kind, float* copyCurve, uint8* copyHits)
{
	if (kind != CURVE_EVENTS)
		return false;
	for (int32 i = 0; i < kStepCapacity; i++) {
		copyHits[i] = track.hits[i];
		copyCurve[i] = track.events[i];
	}
	return true;
}

bool ShiftPaste(Track& track, int16 kind, const float* copyCurve, const uint8* copyHits)
{
	if (kind != CURVE_EVENTS)
		return false;
	for (int32 i = 0; i < kStepCapacity; i++) {
		track.hits[i] = copyHits[i];
		track.events[i] = copyCurve[i];
	}
	return true;
}

}  // namespace pattern_edit
