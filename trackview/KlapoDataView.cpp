// Construction, layout, zoom and the name text of the track view.
#include "KlapoDataView.h"

#include <Font.h>

#include <cstdio>

#include "KlapoHost.h"
#include "Song.h"

namespace {

// Left edge of the data area's first column: step s is drawn at x = kColumnOffset + s.
constexpr float kColumnOffset = 101;

}  // namespace

KlapoDataView::KlapoDataView(BRect frame, const char* name, int index, Song& song,
	KlapoHost& host)
	:
	BView(frame, name, B_FOLLOW_NONE, B_WILL_DRAW | B_PULSE_NEEDED | B_DRAW_ON_CHILDREN),
	song(song),
	host(host),
	trackIndex(index),
	zoomed(false),
	bounds(0, 0, -1, -1),
	dataRect(0, 0, -1, -1),
	dataFrame(0, 0, -1, -1),
	controlColumn(0, 0, -1, -1),
	controlFrame(0, 0, -1, -1),
	loadCell(0, 0, -1, -1),
	eventsCell(0, 0, -1, -1),
	panCell(0, 0, -1, -1),
	gainCell(0, 0, -1, -1),
	freqCell(0, 0, -1, -1),
	muteCell(0, 0, -1, -1),
	clearCell(0, 0, -1, -1),
	leftLoopHandle(0, 0, -1, -1),
	rightLoopHandle(0, 0, -1, -1),
	drawingCurve(false),
	draggingLeftLoop(false),
	draggingRightLoop(false),
	lastPoint(0, 0),
	fillStart(0),
	fillEnd(0),
	mode(CURVE_EVENTS),
	nameText{},
	panStep(0.02f),
	gainStep(0.01f),
	freqStep(0.02f),
	skewFactor(1.01f),
	cursorX(101)
{
}

KlapoDataView::~KlapoDataView()
{
	// A drag cut short by the window's end still leaves one step, and no edit open.
	if (undoEdit.IsOpen())
		EndStep();
}

void KlapoDataView::AttachedToWindow()
{
	BFont font;
	GetFont(&font);
	font.SetFamilyAndStyle("VAGRounded BT", "Regular");
	font.SetSize(10.0);
	SetFont(&font, B_FONT_ALL);
	nameColumnsKnown = false;
	UpdateRects();
}

void KlapoDataView::UpdateRects()
{
	bounds = Bounds();
	const float L = bounds.left;
	const float T = bounds.top;
	const float R = bounds.right;
	const float B = bounds.bottom;

	dataFrame = BRect(L + 100, T, R, B);
	dataRect = dataFrame;
	dataRect.InsetBy(1, 1);
	controlFrame = BRect(L + 1, T + 1, L + 100, B - 1);
	controlColumn = controlFrame;

	// The grid lines are used as coordinates as they are, not offset by the column's edges.
	const float W = controlColumn.right - controlColumn.left;
	const float H = controlColumn.bottom - controlColumn.top;
	const float x1 = (float)(W / 3.0);
	const float x2 = 2 * x1;
	const float y1 = (float)(H / 3.0);
	const float y2 = 2 * y1;

	eventsCell = BRect(L + 1, T + 1, 1 + W, y1);
	panCell = BRect(L + 1, y1, x1, y2);
	gainCell = BRect(x1, y1, x2, y2);
	freqCell = BRect(x2, y1, L + 100, y2);
	loadCell = BRect(L + 1, y2, x1, B - 1);
	clearCell = BRect(x1, y2, x2, B - 1);
	muteCell = BRect(x2, y2, L + 100, B - 1);

	const LoopSpan loop = TheTrack().loop.Get();
	const float bottom = dataRect.bottom;
	leftLoopHandle = BRect(loop.loopLeft + kColumnOffset, bottom - 5,
		loop.loopLeft + kColumnOffset + 10, bottom);
	rightLoopHandle = BRect(loop.loopRight + kColumnOffset - 10, bottom - 5,
		loop.loopRight + kColumnOffset, bottom);
}

void KlapoDataView::ChangeZoom(bool isZoomed)
{
	zoomed = isZoomed;
	UpdateRects();
}

int16 KlapoDataView::GetMode()
{
	return mode;
}

void KlapoDataView::SetName(const char* text)
{
	snprintf(nameText, sizeof(nameText), "%d: %s", (int)trackIndex, text != nullptr ? text : "");
	nameColumnsKnown = false;
	Invalidate();
}

Track& KlapoDataView::TheTrack()
{
	return song.tracks[trackIndex];
}

int32 KlapoDataView::RowLength() const
{
	// Before the layout exists dataRect is (0, 0, -1, -1) and the row is empty.
	const float length = dataRect.right - kColumnOffset;
	if (!(length > 0))
		return 0;
	if (length > kStepCount)
		return kStepCount;
	return (int32)length;
}

bool KlapoDataView::IsActiveTrack()
{
	return host.GetActiveSound() == trackIndex;
}
