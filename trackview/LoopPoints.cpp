// Moving the two loop points, by key one step at a time or to a dragged position: the track's
// loop moves in PatternEdits.cpp; here its handle follows and the columns under it are drawn again.
#include "KlapoDataView.h"

#include "PatternEdits.h"

void KlapoDataView::DrawHandleColumns(const BRect& handle, bool noMarkers)
{
	Draw((short)handle.left, (short)handle.right, noMarkers);
}

void KlapoDataView::MoveLeftLoopPoint(bool inward)
{
	DrawHandleColumns(leftLoopHandle, true);
	const LoopSpan loop = pattern_edit::MoveLeftLoopPoint(TheTrack(), inward);
	leftLoopHandle.OffsetTo(loop.loopLeft + 101, dataRect.bottom - 5);
	DrawHandleColumns(leftLoopHandle, false);
}

void KlapoDataView::MoveLeftLoopPoint(float step)
{
	DrawHandleColumns(leftLoopHandle, true);
	const LoopSpan loop = pattern_edit::MoveLeftLoopPoint(TheTrack(), step);
	leftLoopHandle.OffsetTo(loop.loopLeft + 101, dataRect.bottom - 5);
	DrawHandleColumns(leftLoopHandle, false);
}

void KlapoDataView::MoveRightLoopPoint(bool inward)
{
	DrawHandleColumns(rightLoopHandle, true);
	const LoopSpan loop = pattern_edit::MoveRightLoopPoint(TheTrack(), inward);
	rightLoopHandle.OffsetTo(loop.loopRight + 91, dataRect.bottom - 5);
	DrawHandleColumns(rightLoopHandle, false);
}

void KlapoDataView::MoveRightLoopPoint(float step)
{
	DrawHandleColumns(rightLoopHandle, true);
	const LoopSpan loop = pattern_edit::MoveRightLoopPoint(TheTrack(), step);
	rightLoopHandle.OffsetTo(loop.loopRight + 91, dataRect.bottom - 5);
	DrawHandleColumns(rightLoopHandle, false);
}
