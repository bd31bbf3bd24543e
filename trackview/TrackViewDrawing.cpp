// Painting the track view: the full redraw and the partial redraws that editing and the
// playhead use. Everything is drawn straight into the view with one-pixel shapes.
#include "KlapoDataView.h"

#include <Message.h>
#include <Window.h>

#include <algorithm>

#include "TrackViewColors.h"

using namespace trackview_colors;

namespace {

// y of a dot for a value of -1 to +1 (pan, freq) or 0 to 1 (gain); the full range spans the
// data area's height, 50 pixels, or 100 when zoomed.
float BipolarY(float v, bool zoomed)
{
	return zoomed ? (float)(101 - (1.0 + v) * 50) : (float)(51 - (1.0 + v) * 25);
}

float UnipolarY(float v, bool zoomed)
{
	return zoomed ? (float)(101 - v * 100.0) : (float)(51 - v * 50.0);
}

bool IsStep(int32 step)
{
	return step >= 0 && step < kStepCapacity;
}

// Glyphs may reach a little beyond the text's advance on either side.
constexpr int32 kNameOverhang = 3;

}  // namespace

void KlapoDataView::Draw(BRect updateRect)
{
	if (updateRect.Intersects(controlColumn))
		DrawControlColumn();
	if (updateRect.Intersects(dataRect))
		DrawDataArea();
	// The selection mark: which track the options window edits.
	SetHighColor(IsActiveTrack() ? kRed : kLightGreen);
	StrokeRect(controlFrame);
}

void KlapoDataView::DrawControlColumn()
{
	SetHighColor(kBlack);
	FillRect(controlColumn);

	auto label = [this](const BRect& cell, const char* text, float dx) {
		DrawString(text, BPoint((float)(cell.left + dx),
			(float)(cell.top + (cell.bottom - cell.top) * 0.5 + 4)));
	};
	SetHighColor(kGrey);
	label(eventsCell, mode == CURVE_EVENTS ? "EVENTS" : "events", 31);
	SetHighColor(kYellow);
	label(panCell, mode == CURVE_PAN ? "PAN" : "pan", 7);
	SetHighColor(kGreenCyan);
	label(gainCell, mode == CURVE_GAIN ? "GAIN" : "gain", 5);
	SetHighColor(kPurple);
	label(freqCell, mode == CURVE_FREQ ? "FREQ." : "freq.", 5);
	SetHighColor(kGrey);
	label(loadCell, mode == MODE_LOAD ? "LOAD" : "load", 5);
	label(clearCell, mode == MODE_CLEAR ? "CLR" : "clear", 5);
	if (TheTrack().muted != 0) {
		SetHighColor(kRed);
		label(muteCell, "MUTE", 4);
	} else {
		label(muteCell, "mute", 5);
	}

	SetHighColor(kBlue);
	StrokeRect(eventsCell);
	StrokeRect(panCell);
	StrokeRect(gainCell);
	StrokeRect(freqCell);
	StrokeRect(clearCell);
	StrokeRect(muteCell);
}

void KlapoDataView::DrawDataArea()
{
	SetHighColor(kBlue);
	StrokeRect(dataFrame);
	for (int32 x = (int32)dataRect.left; x < dataRect.right; x++)
		DrawColumn(x);
	DrawLoopMarkers();
	DrawName();
}

void KlapoDataView::DrawColumn(int32 x)
{
	const int32 step = x - 101;
	if (!IsStep(step) || x > dataRect.right)
		return;
	Track& track = TheTrack();
	const float fx = (float)x;
	MarkersOverdrawn(x, x);

	SetHighColor(kBlack);
	StrokeLine(BPoint(fx, dataRect.top), BPoint(fx, dataRect.bottom));
	if (track.hits[step] != 0) {
		SetHighColor(kDarkBlue);
		StrokeLine(BPoint(fx, dataRect.top + 10), BPoint(fx, dataRect.bottom - 10));
	}
	BPoint dot(fx, BipolarY(track.pan[step], zoomed));
	SetHighColor(kYellow);
	StrokeLine(dot, dot);
	dot.y = UnipolarY(track.gain[step], zoomed);
	SetHighColor(kGreenCyan);
	StrokeLine(dot, dot);
	dot.y = BipolarY(track.freq[step], zoomed);
	SetHighColor(kPurple);
	StrokeLine(dot, dot);
}

bool KlapoDataView::MarkerPlace::operator==(const MarkerPlace& other) const
{
	return loop.loopLeft == other.loop.loopLeft && loop.loopRight == other.loop.loopRight
		&& leftHandle == other.leftHandle && rightHandle == other.rightHandle
		&& dataRect == other.dataRect && origin == other.origin
		&& windowBounds == other.windowBounds;
}

KlapoDataView::MarkerPlace KlapoDataView::CurrentMarkerPlace()
{
	BWindow* window = Window();
	return MarkerPlace{TheTrack().loop.Get(), leftLoopHandle, rightLoopHandle, dataRect,
		ConvertToWindow(BPoint(0, 0)), window != nullptr ? window->Bounds() : BRect()};
}

void KlapoDataView::MarkersOverdrawn(int32 first, int32 last)
{
	// The lines lie inside the handles' columns.
	auto touches = [first, last](const BRect& handle) {
		return first <= (int32)handle.right && last >= (int32)handle.left;
	};
	if (markersIntact && (touches(markedPlace.leftHandle) || touches(markedPlace.rightHandle)))
		markersIntact = false;
}

void KlapoDataView::DrawLoopMarkers()
{
	const MarkerPlace place = CurrentMarkerPlace();
	if (markersIntact && place == markedPlace)
		return;
	// Added, so a loop line stays visible over whatever the column shows.
	SetHighColor(kRed);
	SetDrawingMode(B_OP_ADD);
	const LoopSpan loop = place.loop;
	const float left = loop.loopLeft + 101;
	const float right = loop.loopRight + 101;
	StrokeLine(BPoint(left, dataRect.top), BPoint(left, dataRect.bottom));
	StrokeLine(BPoint(right, dataRect.top), BPoint(right, dataRect.bottom));
	StrokeHandle(leftLoopHandle);
	StrokeHandle(rightLoopHandle);
	SetDrawingMode(B_OP_COPY);
	markedPlace = place;
	markersIntact = true;
}

void KlapoDataView::StrokeHandle(const BRect& handle)
{
	// A handle near either end reaches past the data area; only its part inside is drawn, so
	// no column redraw has to mend the frame or the control column after it moves.
	const float left = std::max(handle.left, dataRect.left);
	const float right = std::min(handle.right, dataRect.right);
	if (left > right)
		return;
	StrokeLine(BPoint(left, handle.top), BPoint(right, handle.top));
	StrokeLine(BPoint(left, handle.bottom), BPoint(right, handle.bottom));
	if (handle.left >= dataRect.left)
		StrokeLine(BPoint(handle.left, handle.top), BPoint(handle.left, handle.bottom));
	if (handle.right <= dataRect.right)
		StrokeLine(BPoint(handle.right, handle.top), BPoint(handle.right, handle.bottom));
}

void KlapoDataView::DrawName()
{
	int32 left, right;
	NameColumns(&left, &right);
	MarkersOverdrawn(left, right);
	SetHighColor(IsActiveTrack() ? kRed : kGrey);
	DrawString(nameText,
		BPoint((float)((dataRect.right - dataRect.left) * 0.5 + 50), dataRect.bottom - 10));
}

void KlapoDataView::NameColumns(int32* left, int32* right)
{
	if (!nameColumnsKnown) {
		const float x0 = (float)((dataRect.right - dataRect.left) * 0.5 + 50);
		nameLeft = (int32)x0 - kNameOverhang;
		nameRight = (int32)(x0 + StringWidth(nameText)) + kNameOverhang;
		nameColumnsKnown = true;
	}
	*left = nameLeft;
	*right = nameRight;
}

void KlapoDataView::DrawNameOver(int32 first, int32 last)
{
	int32 left, right;
	NameColumns(&left, &right);
	if (first <= right && last >= left)
		DrawName();
}

void KlapoDataView::Draw(BPoint p)
{
	MarkersOverdrawn((int32)p.x, (int32)p.x);  // the column and the marker point
	const int32 step = (int32)(p.x - 101);
	if (IsStep(step)) {
		Track& track = TheTrack();
		const float x = p.x;
		SetHighColor(kBlack);
		StrokeLine(BPoint(x, dataRect.top), BPoint(x, dataRect.bottom));
		if (track.hits[step] != 0) {
			SetHighColor(kDarkBlue);
			StrokeLine(BPoint(x, dataRect.top + 10), BPoint(x, dataRect.bottom - 10));
		}
		// The active curve's dot is left out: the marker point shows its new value.
		BPoint dot(x, 0);
		if (mode != CURVE_PAN) {
			dot.y = BipolarY(track.pan[step], zoomed);
			SetHighColor(kYellow);
			StrokeLine(dot, dot);
		}
		if (mode != CURVE_GAIN) {
			dot.y = UnipolarY(track.gain[step], zoomed);
			SetHighColor(kGreenCyan);
			StrokeLine(dot, dot);
		}
		if (mode != CURVE_FREQ) {
			dot.y = BipolarY(track.freq[step], zoomed);
			SetHighColor(kPurple);
			StrokeLine(dot, dot);
		}
	}

	switch (mode) {
		case CURVE_EVENTS: SetHighColor(kGrey); break;
		case CURVE_PAN: SetHighColor(kYellow); break;
		case CURVE_GAIN: SetHighColor(kGreenCyan); break;
		case CURVE_FREQ: SetHighColor(kPurple); break;
		case MODE_CURSOR: SetHighColor(kBlue); break;
		default: break;
	}
	StrokeLine(p, p);
	DrawLoopMarkers();
	DrawNameOver((int32)p.x, (int32)p.x);
}

void KlapoDataView::Draw(BMessage* message)
{
	int16 left;
	int16 right;
	// The message may come from outside: missing fields draw no column, and only steps that
	// exist are read.
	if (message != nullptr && message->FindInt16("left", &left) == B_OK
		&& message->FindInt16("right", &right) == B_OK) {
		const int32 first = std::max<int32>(left, 0);
		const int32 last = std::min<int32>(right, kStepCapacity - 1);
		for (int32 step = first; step <= last; step++)
			DrawColumn(step + 101);
		DrawLoopMarkers();
		DrawNameOver(first + 101, last + 101);
		return;
	}
	DrawLoopMarkers();
}

void KlapoDataView::Draw(short first, short last, bool noMarkers)
{
	for (int32 x = first; x <= last; x++)
		DrawColumn(x);
	if (!noMarkers)
		DrawLoopMarkers();
	DrawNameOver(first, last);
}

void KlapoDataView::DrawControls()
{
	Draw(controlColumn);
	// The name shows the active track in red too.
	DrawName();
}

void KlapoDataView::DrawCursor(short x)
{
	AssertLocked(Window());
	const int16 saved = mode;
	mode = MODE_CURSOR;
	// Redraws the old playhead column; its marker falls on the blue frame's top edge.
	Draw(BPoint(cursorX, 0));
	SetHighColor(kRed);
	StrokeLine(BPoint(x, bounds.top + 1), BPoint(x, bounds.bottom - 1));
	cursorX = x;
	mode = saved;
}
