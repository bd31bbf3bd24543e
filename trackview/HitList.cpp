// Hit lists from the event curve, clearing curves and muting: the track changes in PatternEdits.cpp,
// the view shows it.
#include "KlapoDataView.h"

#include "PatternEdits.h"
#include "Song.h"

void KlapoDataView::FillHitList()
{
	pattern_edit::FillHitList(TheTrack(), fillStart, fillEnd, song.Draws());
	Draw(dataRect);
}

void KlapoDataView::Clear()
{
	const int16 saved = mode;
	mode = MODE_CLEAR;
	Draw(controlColumn);
	mode = saved;

	const int32 n = RowLength();
	pattern_edit::Clear(TheTrack(), mode, n, song.Draws());
	if (mode == CURVE_EVENTS) {
		// The whole row was refilled.
		fillStart = 0;
		fillEnd = (int16)n;
		Draw(dataRect);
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
	pattern_edit::ToggleMute(TheTrack());
	Draw(controlColumn);
}
