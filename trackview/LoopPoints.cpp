// Moving the two loop points, by key one step at a time or to a dragged position.
//
// Each move computes the new pair and publishes it with one write of the packed loop value, so
// the sound thread never sees a loopRight that does not belong to its loopLength.
#include "KlapoDataView.h"

#include <cmath>

#include "Klapo.h"

namespace {

constexpr int16 kLastStep = kStepCount - 1;

}  // namespace

void KlapoDataView::DrawHandleColumns(const BRect& handle, bool noMarkers)
{
	Draw((short)handle.left, (short)handle.right, noMarkers);
}

void KlapoDataView::MoveLeftLoopPoint(bool inward)
{
	DrawHandleColumns(leftLoopHandle, true);
	Track& track = TheTrack();
	const LoopSpan loop = track.loop.Get();
	int16 left = loop.loopLeft;
	if (inward) {
		if (left + 1 < loop.loopRight)
			left++;
	} else if (left - 1 >= 0) {
		left--;
	}
	track.loop.Set(left, loop.loopRight);
	leftLoopHandle.OffsetTo(left + 101, dataRect.bottom - 5);
	DrawHandleColumns(leftLoopHandle, false);
}

void KlapoDataView::MoveLeftLoopPoint(float step)
{
	DrawHandleColumns(leftLoopHandle, true);
	Track& track = TheTrack();
	const LoopSpan loop = track.loop.Get();
	int16 left = loop.loopLeft;
	// Refused: a position at or right of the right point, and one left of step 0.
	if (step < loop.loopRight && std::trunc(step) >= 0)
		left = (int16)step;
	track.loop.Set(left, loop.loopRight);
	leftLoopHandle.OffsetTo(left + 101, dataRect.bottom - 5);
	DrawHandleColumns(leftLoopHandle, false);
}

void KlapoDataView::MoveRightLoopPoint(bool inward)
{
	DrawHandleColumns(rightLoopHandle, true);
	Track& track = TheTrack();
	const LoopSpan loop = track.loop.Get();
	int16 right = loop.loopRight;
	if (inward) {
		if (right - 1 > loop.loopLeft)
			right--;
	} else if (right + 1 <= kLastStep) {
		right++;
	}
	track.loop.Set(loop.loopLeft, right);
	rightLoopHandle.OffsetTo(right + 91, dataRect.bottom - 5);
	DrawHandleColumns(rightLoopHandle, false);
}

void KlapoDataView::MoveRightLoopPoint(float step)
{
	DrawHandleColumns(rightLoopHandle, true);
	Track& track = TheTrack();
	const LoopSpan loop = track.loop.Get();
	int16 right = loop.loopRight;
	if (step > loop.loopLeft) {
		const int16 candidate = step > kLastStep ? kLastStep : (int16)step;
		// A fractional position just right of loopLeft would truncate onto it: refused.
		if (candidate > loop.loopLeft)
			right = candidate;
	}
	track.loop.Set(loop.loopLeft, right);
	rightLoopHandle.OffsetTo(right + 91, dataRect.bottom - 5);
	DrawHandleColumns(rightLoopHandle, false);
}
