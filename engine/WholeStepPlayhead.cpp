#include "WholeStepPlayhead.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

KLAPO_NONBLOCKING float default_advance(float position, float speed, LoopSpan loop)
{
	const double p = position;
	const double v = speed;
	if (p + v > loop.loopRight)
		return (float)(p - loop.loopLength);
	return (float)(p + v);
}

KLAPO_NONBLOCKING float WholeStepPlayhead::Advance(float position, float speed, LoopSpan loop)
{
	const int64 steps = (int64)loop.loopLength + 1;
	const int64 span = steps * kSpeedUnits;
	if (!fTaken || position != fWritten || loop.loopLeft != fLeft) {
		const double offset = (double)position - loop.loopLeft;
		if (steps < 1 || !(offset >= 0 && offset < (double)steps)) {
			fTaken = false;
			return default_advance(position, speed, loop);
		}
		// A float position holds a place only to its precision: one on a hundredth of a step
		// (where slider speeds always leave it) is taken as exactly that hundredth.
		constexpr int64 kHundredth = kSpeedUnits / 100;
		int64 place = std::llround(offset * kSpeedUnits);
		const int64 hundredths = std::llround(offset * 100) * kHundredth;
		if (std::llabs(place - hundredths) <= kHundredth / 1000)
			place = hundredths;
		fPlace = std::clamp(place, (int64)0, span - 1);
		fLeft = loop.loopLeft;
		fTaken = true;
	}
	if (fPlace >= span) {  // the right point moved left of the playhead
		fTaken = false;
		return default_advance(position, speed, loop);
	}
	const double units = std::isfinite(speed) && speed > 0 ? (double)speed * kSpeedUnits : 0;
	const int64 add = units < (double)span ? std::llround(units) : span;
	fPlace = (fPlace + add) % span;
	const int64 step = fLeft + fPlace / kSpeedUnits;
	float next = (float)((double)step + (double)(fPlace % kSpeedUnits) / kSpeedUnits);
	if ((int64)next != step)  // rounded up onto the next step
		next = std::nextafter((float)(step + 1), 0.0f);
	fWritten = next;
	return next;
}
