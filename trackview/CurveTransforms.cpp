// The curve transforms: shift, skew, flip and smooth the active curve over the row, in place.
// Intermediate arithmetic is double precision; values are rounded to float when stored.
#include "KlapoDataView.h"

#include <algorithm>

#include "Klapo.h"

namespace {

// Wraps a shifted value that left its range to the opposite bound.
float WrapShifted(double x, double low, double high)
{
	// The overshoot is dropped, not carried over: in 0 to 1, a sum of 1.03 becomes 0, not 0.03. A
	// value exactly on a bound stays there.
	if (x > high)
		return (float)low;
	if (x < low)
		return (float)high;
	return (float)x;
}

}  // namespace

// Rotates the row by one step, so no value is lost: 1, 2, 3 becomes 2, 3, 1 toward the start and
// 3, 1, 2 the other way. In events mode the hit flags move along with their values. Without a
// curve or with an empty row it only redraws.
void KlapoDataView::ShiftLeftRight(bool towardStart)
{
	Track& track = TheTrack();
	Relaxed<float>* curve = track.Curve(mode);
	const int32 last = RowLength() - 1;
	if (curve != nullptr && last >= 0) {
		if (towardStart) {
			const float first = curve[0];
			const uint8 firstHit = track.hits[0];
			for (int32 i = 0; i < last; i++) {
				curve[i] = curve[i + 1];
				if (mode == CURVE_EVENTS)
					track.hits[i] = track.hits[i + 1];
			}
			curve[last] = first;
			if (mode == CURVE_EVENTS)
				track.hits[last] = firstHit;
		} else {
			const float end = curve[last];
			const uint8 endHit = track.hits[last];
			// Runs downward so that each cell is read before it is overwritten.
			for (int32 i = last; i > 0; i--) {
				curve[i] = curve[i - 1];
				if (mode == CURVE_EVENTS)
					track.hits[i] = track.hits[i - 1];
			}
			curve[0] = end;
			if (mode == CURVE_EVENTS)
				track.hits[0] = endHit;
		}
	}
	Draw(dataRect);
}

// Moves pan, gain or freq by that curve's own step; in other modes the data stays as it is.
void KlapoDataView::ShiftUpDown(bool up)
{
	Track& track = TheTrack();
	const int32 n = RowLength();
	const double sign = up ? 1.0 : -1.0;
	// The comparisons are made on the unrounded sum of the two floats.
	for (int32 i = 0; i < n; i++) {
		switch (mode) {
			case CURVE_PAN:
				track.pan[i] = WrapShifted((double)track.pan[i] + sign * panStep, -1, 1);
				break;
			case CURVE_GAIN:
				track.gain[i] = WrapShifted((double)track.gain[i] + sign * gainStep, 0, 1);
				break;
			case CURVE_FREQ:
				track.freq[i] = WrapShifted((double)track.freq[i] + sign * freqStep, -1, 1);
				break;
			default:
				break;
		}
	}
	Draw(dataRect);
}

// Resamples the curve with a stride of skewFactor from the anchored end, interpolating between
// neighbours. With a stride of 1.5, the row 0, 10, 20, 30 anchored at the start becomes 0, 15, 30,
// 30. The stride must not be below 1, or p would fall behind i and read cells already written.
void KlapoDataView::SkewLeftRight(bool anchoredAtStart)
{
	Track& track = TheTrack();
	Relaxed<float>* curve = track.Curve(mode);
	const int32 last = RowLength() - 1;
	const bool withHits = mode == CURVE_EVENTS;
	const double stride = skewFactor;

	// Every source index lies at or beyond the destination on the side not yet written, so
	// resampling in place reads only old values.
	if (curve != nullptr && last >= 0 && anchoredAtStart) {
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
			// Flags cannot be blended, so one neighbour is chosen: p = 1.05 takes cell 1, but p =
			// 1.5 takes cell 2.
			if (withHits)
				track.hits[i] = track.hits[w > 0.9 ? ia : ib] != 0 ? 1 : 0;
			curve[i] = (float)value;
			// Continuing from the clamped position keeps p near the end of the row, where both
			// indices are last and the final value repeats.
			p = a + stride;
		}
	} else if (curve != nullptr && last >= 0) {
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
			// Here the lower cell wins unless p is almost at the next one: 1.5 takes cell 1, 1.95
			// takes cell 2.
			if (withHits)
				track.hits[i] = track.hits[w > 0.1 ? ia : ib] != 0 ? 1 : 0;
			curve[i] = (float)value;
			p = a - stride;
		}
	}
	Draw(dataRect);
}

// Moves each value by 5 % of its distance to the bound, so it closes in on the bound and does not
// wrap as in ShiftUpDown. A gain of 0.6 goes up to 0.62 or down to 0.57.
void KlapoDataView::SkewUpDown(bool up)
{
	Track& track = TheTrack();
	const int32 n = RowLength();
	Relaxed<float>* curve = track.Curve(mode);
	const bool bipolar = mode == CURVE_PAN || mode == CURVE_FREQ;
	if (curve != nullptr && (bipolar || mode == CURVE_GAIN)) {
		for (int32 i = 0; i < n; i++) {
			const float v = curve[i];
			double result;
			if (bipolar) {
				// Mapped to 0 to 1, moved 5 % toward the bound, mapped back.
				const float b = (float)((v + 1.0) * 0.5);
				const float d = up ? (float)((1.0 - b) * 0.05) : (float)(b * 0.05);
				// A pan of 0 gives b = 0.5 and d = 0.025, so it ends at 0.05 going up and -0.05
				// going down.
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
	Draw(dataRect);
}

void KlapoDataView::FlipLeftRight()
{
	Track& track = TheTrack();
	Relaxed<float>* curve = track.Curve(mode);
	const int32 last = RowLength() - 1;
	// Must hold at least RowLength() floats. It serves twice, so the hits are copied back before
	// the curve is reversed through it.
	float* buffer = app->flipBuffer;
	if (curve != nullptr && last >= 0) {
		if (mode == CURVE_EVENTS) {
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
	Draw(dataRect);
}

// Pan and freq are mirrored about 0 and gain about 0.5, so a gain of 0.3 becomes 0.7. The events
// curve is left alone.
void KlapoDataView::FlipUpDown()
{
	Track& track = TheTrack();
	const int32 n = RowLength();
	for (int32 i = 0; i < n; i++) {
		switch (mode) {
			case CURVE_PAN: track.pan[i] = -track.pan[i]; break;
			case CURVE_GAIN: track.gain[i] = (float)(1.0 - track.gain[i]); break;
			case CURVE_FREQ: track.freq[i] = -track.freq[i]; break;
			default: break;
		}
	}
	Draw(dataRect);
}

// Replaces each value by the mean of itself and its two neighbours. Since the pass runs forward in
// place, the result is not symmetric: 3, 0, 0 becomes 1, 0.33, 0.44. A row of one cell keeps its
// value.
void KlapoDataView::Smooth()
{
	Track& track = TheTrack();
	Relaxed<float>* curve = track.Curve(mode);
	const int32 n = RowLength();
	const int32 last = n - 1;
	if (curve != nullptr && n > 0) {
		// A ring, smoothed in place: prev already holds its new value.
		for (int32 i = 0; i <= last; i++) {
			const int32 next = i + 1 == n ? 0 : i + 1;
			const int32 prev = i == 0 ? last : i - 1;
			const double sum = (double)curve[i] + (double)curve[next] + (double)curve[prev];
			curve[i] = (float)(sum / 3.0);
		}
		if (mode == CURVE_EVENTS) {
			// The hit flags are not averaged; FillHitList is run with the range set to the whole
			// row. The end is stored as int16, so the row length has to fit that type.
			fillStart = 0;
			fillEnd = (int16)n;
			FillHitList();
		}
	}
	Draw(dataRect);
}
