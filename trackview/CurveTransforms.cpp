// The curve transforms of the active curve: the track changes in PatternEdits.cpp, then the data
// area is drawn again.
#include "KlapoDataView.h"

#include "PatternEdits.h"
#include "Song.h"

void KlapoDataView::ShiftLeftRight(bool towardStart)
{
	pattern_edit::ShiftLeftRight(TheTrack(), mode, RowLength(), towardStart);
	Draw(dataRect);
}

void KlapoDataView::ShiftUpDown(bool up)
{
	const float step = mode == CURVE_PAN ? panStep : mode == CURVE_GAIN ? gainStep : freqStep;
	pattern_edit::ShiftUpDown(TheTrack(), mode, RowLength(), up, step);
	Draw(dataRect);
}

void KlapoDataView::SkewLeftRight(bool anchoredAtStart)
{
	pattern_edit::SkewLeftRight(TheTrack(), mode, RowLength(), anchoredAtStart, skewFactor);
	Draw(dataRect);
}

void KlapoDataView::SkewUpDown(bool up)
{
	pattern_edit::SkewUpDown(TheTrack(), mode, RowLength(), up);
	Draw(dataRect);
}

void KlapoDataView::FlipLeftRight()
{
	pattern_edit::FlipLeftRight(TheTrack(), mode, RowLength(), song.flipBuffer);
	Draw(dataRect);
}

void KlapoDataView::FlipUpDown()
{
	pattern_edit::FlipUpDown(TheTrack(), mode, RowLength());
	Draw(dataRect);
}

void KlapoDataView::Smooth()
{
	const int32 n = RowLength();
	pattern_edit::Smooth(TheTrack(), mode, n, song.Draws());
	if (mode == CURVE_EVENTS && n > 0) {
		// The whole row's hits were drawn again.
		fillStart = 0;
		fillEnd = (int16)n;
		Draw(dataRect);
	}
	Draw(dataRect);
}
