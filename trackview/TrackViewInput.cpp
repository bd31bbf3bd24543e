// Keys, mouse and messages of the track view: drawing the active curve, dragging the loop
// points, choosing the curve, copy and paste, dropped files and the transport keys.
#include "KlapoDataView.h"

#include <AppDefs.h>
#include <EntryRef.h>
#include <InterfaceDefs.h>
#include <Message.h>
#include <Window.h>

#include <cmath>

#include "KlapoHost.h"
#include "KlapoMessages.h"
#include "PatternEdits.h"
#include "Song.h"

void KlapoDataView::KeyDown(const char* bytes, int32 numBytes)
{
	if (bytes == nullptr || numBytes < 1)
		return;
	const uint32 mods = modifiers();
	const bool shift = (mods & B_SHIFT_KEY) != 0;
	const bool control = (mods & B_CONTROL_KEY) != 0;
	const bool began = BeginStep();

	switch (bytes[0]) {
		case B_SPACE: host.PostCommand(MSG_PLAY); break;
		case 'y': host.PostCommand(MSG_SYNC); break;
		case 'k': host.PostCommand(MSG_LINK); break;
		case 'e': mode = CURVE_EVENTS; Draw(controlColumn); break;
		case 'p': mode = CURVE_PAN; Draw(controlColumn); break;
		case 'g': mode = CURVE_GAIN; Draw(controlColumn); break;
		case 'f': mode = CURVE_FREQ; Draw(controlColumn); break;
		case 'l': Load(); break;
		case 'm':
			ToggleMute();
			host.ControlTouched({MidiControl::kMute, (uint8)trackIndex});
			break;
		case 's': Smooth(); break;
		case '[': MoveLeftLoopPoint(true); break;
		case '{': MoveLeftLoopPoint(false); break;
		case ']': MoveRightLoopPoint(true); break;
		case '}': MoveRightLoopPoint(false); break;
		case B_BACKSPACE:
		case B_DELETE:
		case 'c':
		case 'C':
			if (shift)
				ClearAll();
			else
				Clear();
			Invalidate();
			break;
		// Plain arrows shift, Control skews, Control and Shift flip.
		case B_LEFT_ARROW:
			if (!control)
				ShiftLeftRight(true);
			else if (shift)
				FlipLeftRight();
			else
				SkewLeftRight(true);
			break;
		case B_RIGHT_ARROW:
			if (!control)
				ShiftLeftRight(false);
			else if (shift)
				FlipLeftRight();
			else
				SkewLeftRight(false);
			break;
		case B_UP_ARROW:
			if (!control)
				ShiftUpDown(true);
			else if (shift)
				FlipUpDown();
			else
				SkewUpDown(true);
			break;
		case B_DOWN_ARROW:
			if (!control)
				ShiftUpDown(false);
			else if (shift)
				FlipUpDown();
			else
				SkewUpDown(false);
			break;
		default:
			break;
	}
	if (began)
		EndStep();
}

bool KlapoDataView::BeginStep()
{
	if (undoEdit.IsOpen())
		return false;
	song.history.Begin(&undoEdit, 1u << trackIndex);
	return true;
}

void KlapoDataView::EndStep()
{
	song.history.Commit(&undoEdit);
}

void KlapoDataView::MouseDown(BPoint where)
{
	MakeFocus(true);
	host.SetActiveSound((int16)trackIndex);

	if ((modifiers() & B_COMMAND_KEY) != 0) {
		BMessage zoom(MSG_CHANGE_ZOOM);
		zoom.AddInt16("which", (int16)trackIndex);
		if (Window() != nullptr)
			Window()->PostMessage(&zoom);
		host.SetActiveSound((int16)trackIndex);
		return;
	}

	// A drag's step stays open until the release.
	const bool began = BeginStep();
	if (dataRect.Contains(where)) {
		if (leftLoopHandle.Contains(where)) {
			draggingLeftLoop = true;
		} else if (rightLoopHandle.Contains(where)) {
			draggingRightLoop = true;
		} else {
			// An empty range at the pressed step; the first movement writes the first value.
			drawingCurve = true;
			fillStart = fillEnd = (int16)(where.x - 101);
			lastPoint = BPoint(std::floor(where.x), std::floor(where.y));
		}
		SetMouseEventMask(B_POINTER_EVENTS, B_LOCK_WINDOW_FOCUS | B_NO_POINTER_HISTORY);
		Draw(controlColumn);
	} else if (controlColumn.Contains(where)) {
		// Neighbouring cells share an edge: the earlier cell in this order wins.
		if (eventsCell.Contains(where)) {
			mode = CURVE_EVENTS;
			Draw(controlColumn);
		} else if (panCell.Contains(where)) {
			mode = CURVE_PAN;
			Draw(controlColumn);
		} else if (gainCell.Contains(where)) {
			mode = CURVE_GAIN;
			Draw(controlColumn);
		} else if (freqCell.Contains(where)) {
			mode = CURVE_FREQ;
			Draw(controlColumn);
		} else if (loadCell.Contains(where)) {
			Load();
		} else if (clearCell.Contains(where)) {
			if ((modifiers() & B_SHIFT_KEY) != 0)
				ClearAll();
			else
				Clear();
			Invalidate();
		} else if (muteCell.Contains(where)) {
			ToggleMute();
			host.ControlTouched({MidiControl::kMute, (uint8)trackIndex});
		}
	}
	if (began && !drawingCurve && !draggingLeftLoop && !draggingRightLoop)
		EndStep();
}

BPoint KlapoDataView::PullIntoDataRect(BPoint where) const
{
	// Pointer positions are whole pixels; flooring keeps the column walk on whole columns.
	BPoint p(std::floor(where.x), std::floor(where.y));
	if (p.x < dataRect.left)
		p.x = dataRect.left;
	else if (p.x >= dataRect.right)
		p.x = dataRect.right;
	if (p.y < dataRect.top)
		p.y = dataRect.top;
	else if (p.y > dataRect.bottom)
		p.y = dataRect.bottom;
	return p;
}

float KlapoDataView::ValueAt(float y, int16 curve) const
{
	const int k = zoomed ? 1 : 2;
	const int16 level = (int16)(100 - (y - 1.0) * k);
	if (curve == CURVE_PAN || curve == CURVE_FREQ)
		return (float)(2 * (level / 100.0) - 1);
	return (float)(level / 100.0);
}

void KlapoDataView::GrowFillRange(int32 step)
{
	if (step < fillStart)
		fillStart = (int16)step;
	if (step + 1 > fillEnd)
		fillEnd = (int16)(step + 1);
}

void KlapoDataView::WriteCurveAt(float x, float y)
{
	const int32 step = (int32)(x - 101);
	if (step < 0 || step >= kStepCapacity)
		return;
	Relaxed<float>* curve = TheTrack().Curve(mode);
	if (curve != nullptr)
		curve[step] = ValueAt(y, mode);
	GrowFillRange(step);
}

void KlapoDataView::MouseMoved(BPoint where, uint32, const BMessage*)
{
	const bool usable = std::isfinite(where.x) && std::isfinite(where.y) && dataRect.IsValid();
	if (drawingCurve && usable) {
		const BPoint target = PullIntoDataRect(where);
		if (target != lastPoint) {
			// One column per round; the first column gets the previous height, every later one
			// the new height.
			do {
				if (lastPoint.x - target.x >= 1) {
					const float left = lastPoint.x - 1;
					lastPoint.x = left >= dataRect.left ? left : target.x;
				} else {
					const float right = lastPoint.x + 1;
					lastPoint.x = right < dataRect.right ? right : target.x;
				}
				WriteCurveAt(lastPoint.x, lastPoint.y);
				Draw(BPoint(lastPoint.x, lastPoint.y));
				lastPoint.y = target.y;
			} while (lastPoint.x != target.x);
		}
		WriteCurveAt(target.x, target.y);
		Draw(BPoint(lastPoint.x, lastPoint.y));
	} else if (draggingLeftLoop && usable) {
		MoveLeftLoopPoint((float)(PullIntoDataRect(where).x - 101));
	} else if (draggingRightLoop && usable) {
		MoveRightLoopPoint((float)(PullIntoDataRect(where).x - 101));
	}
	Sync();
}

void KlapoDataView::MouseUp(BPoint)
{
	if (drawingCurve && mode == CURVE_EVENTS)
		FillHitList();
	drawingCurve = false;
	draggingLeftLoop = false;
	draggingRightLoop = false;
	EndStep();
}

void KlapoDataView::MessageReceived(BMessage* message)
{
	if (message == nullptr)
		return;
	// Of the view's messages only the pastes change the track.
	const bool pastes = message->what == B_PASTE || message->what == MSG_SHIFT_PASTE;
	const bool began = pastes && BeginStep();
	switch (message->what) {
		case B_SIMPLE_DATA: {
			entry_ref ref;
			if (message->FindRef("refs", &ref) == B_OK) {
				host.SetActiveSound((int16)trackIndex);
				host.PostCommand(message);
			}
			break;
		}
		case B_COPY: CopyCurve(); break;
		case B_PASTE: PasteCurve(); break;
		case MSG_SHIFT_COPY: ShiftCopy(); break;
		case MSG_SHIFT_PASTE: ShiftPaste(); break;
		default: break;
	}
	if (began)
		EndStep();
}

void KlapoDataView::CopyCurve()
{
	pattern_edit::CopyCurve(TheTrack(), mode, song.copyCurve);
}

void KlapoDataView::PasteCurve()
{
	pattern_edit::PasteCurve(TheTrack(), mode, RowLength(), song.copyCurve, song.Draws());
	if (mode == CURVE_EVENTS) {
		// The whole row was refilled.
		fillStart = 0;
		fillEnd = (int16)RowLength();
		Draw(dataRect);
	}
	Invalidate();
}

void KlapoDataView::ShiftCopy()
{
	pattern_edit::ShiftCopy(TheTrack(), mode, song.copyCurve, song.copyHits);
}

void KlapoDataView::ShiftPaste()
{
	pattern_edit::ShiftPaste(TheTrack(), mode, song.copyCurve, song.copyHits);
	Invalidate();
}

void KlapoDataView::Load()
{
	const int16 saved = mode;
	mode = MODE_LOAD;
	Draw(controlColumn);
	BMessage load(MSG_LOAD);
	load.AddInt16("which", (int16)trackIndex);
	host.PostCommand(&load);
	mode = saved;
}
