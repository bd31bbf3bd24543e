// The editor of one track: a control column (curve selection, load, clear, mute) and a data
// area in which step s of the track is pixel column 101 + s. The view draws the curves, the hit
// list, the loop points, the playhead and the track's name, and turns mouse and keys into the
// pattern operations of PatternEdits.h (hit lists, clearing, muting, curve transforms, loop
// points) on its track, drawing what they changed.
//
// Threads: everything runs on the main window's thread with the window locked; other threads
// post what they want drawn to the window (KlapoWindow.h). The song's tracks are read and
// written without a lock (see Track.h).
#pragma once

#include <Point.h>
#include <Rect.h>
#include <SupportDefs.h>
#include <View.h>

#include "EditHistory.h"
#include "Track.h"

class BMessage;
class KlapoHost;
class Song;

// Edit modes besides the four CurveKind values; each is in force only while an action redraws.
enum : int16 {
	MODE_LOAD = 4,
	MODE_CLEAR = 5,
	MODE_CURSOR = 7,
};

class KlapoDataView : public BView {
public:
	// Main window thread. frame in the parent's coordinates, index the track 0 to 7 of `song`;
	// both `song` and `host` outlive the view.
	KlapoDataView(BRect frame, const char* name, int index, Song& song, KlapoHost& host);
	~KlapoDataView() override;

	// Platform hooks, window thread with the window locked.
	void MessageReceived(BMessage* message) override;
	void AttachedToWindow() override;
	void Draw(BRect updateRect) override;
	void MouseDown(BPoint where) override;
	void MouseUp(BPoint where) override;
	void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) override;
	void KeyDown(const char* bytes, int32 numBytes) override;

	// Geometry and state (KlapoDataView.cpp), window thread.
	void UpdateRects();
	// Called by the main window after it has resized the view; does not redraw.
	void ChangeZoom(bool zoomed);
	int16 GetMode();
	// "%d: %s" with the track index, cut to 255 characters; invalidates the view.
	void SetName(const char* text);

	// Partial redraws (TrackViewDrawing.cpp), window thread unless noted.
	// One data column with a marker point at p.
	void Draw(BPoint p);
	// Application thread with the main window locked: steps "left" to "right" of the message.
	void Draw(BMessage* message);
	// Columns first to last (x, not steps); noMarkers leaves the loop markers out.
	void Draw(short first, short last, bool noMarkers);
	// The control column and the name, which both show whether the track is the active one.
	// Window thread, or the application's SetActiveSound with the main window locked.
	void DrawControls();
	// Application thread with the main window locked: moves the playhead line to x.
	void DrawCursor(short x);
	// One column of the data area (x, not a step): cleared, its hit bar and its three dots;
	// only columns 101 to dataRect.right are drawn. Every redraw above is made of these.
	void DrawColumn(int32 x);

	// Hit lists, clearing and muting (HitList.cpp), window thread.
	void FillHitList();
	void Clear();
	void ClearAll();
	void ToggleMute();

	// Curve transforms (CurveTransforms.cpp), window thread.
	void ShiftLeftRight(bool towardStart);
	void ShiftUpDown(bool up);
	void SkewLeftRight(bool anchoredAtStart);
	void SkewUpDown(bool up);
	void FlipLeftRight();
	void FlipUpDown();
	void Smooth();

	// Loop points (LoopPoints.cpp), window thread. bool: true moves the point inward.
	void MoveLeftLoopPoint(bool inward);
	void MoveLeftLoopPoint(float step);
	void MoveRightLoopPoint(bool inward);
	void MoveRightLoopPoint(float step);

	// Asks the application for the open panel (TrackViewInput.cpp), window thread.
	void Load();

	// Fields in declared order.
	Song& song;
	KlapoHost& host;
	int32 trackIndex;
	bool zoomed;
	BRect bounds;
	BRect dataRect;
	BRect dataFrame;
	BRect controlColumn;
	BRect controlFrame;
	BRect loadCell;
	BRect eventsCell;
	BRect panCell;
	BRect gainCell;
	BRect freqCell;
	BRect muteCell;
	BRect clearCell;
	BRect leftLoopHandle;
	BRect rightLoopHandle;
	bool drawingCurve;
	bool draggingLeftLoop;
	bool draggingRightLoop;
	BPoint lastPoint;
	int16 fillStart;
	int16 fillEnd;
	int16 mode;
	char nameText[256];
	float panStep;
	float gainStep;
	float freqStep;
	float skewFactor;
	int16 cursorX;

private:
	// Undo: everything one key, click or message does to this track is one step, and so is a
	// drag from press to release. BeginStep is false while a drag's step is open: the change
	// then joins that step.
	bool BeginStep();
	void EndStep();
	TrackEdit undoEdit;

	// The record this view edits.
	Track& TheTrack();
	// Steps shown by the data area, never more than kStepCount.
	int32 RowLength() const;
	bool IsActiveTrack();

	void DrawLoopMarkers();
	void StrokeHandle(const BRect& handle);
	// The markers are added in red, so adding them again over themselves changes no pixel:
	// DrawLoopMarkers skips that while nothing has drawn over them and they stand where they
	// were drawn. Every drawing over columns first to last calls MarkersOverdrawn.
	struct MarkerPlace {
		LoopSpan loop;
		BRect leftHandle;
		BRect rightHandle;
		BRect dataRect;
		BPoint origin;  // of the view in the window's framebuffer
		BRect windowBounds;
		bool operator==(const MarkerPlace& other) const;
	};
	MarkerPlace CurrentMarkerPlace();
	void MarkersOverdrawn(int32 first, int32 last);
	bool markersIntact = false;
	MarkerPlace markedPlace{};
	void DrawName();
	// The name again after columns first to last were redrawn, if they reach it.
	void DrawNameOver(int32 first, int32 last);
	// Columns the name's glyphs may touch, measured once per text and font.
	void NameColumns(int32* left, int32* right);
	void DrawControlColumn();
	void DrawDataArea();

	// The value a pointer height gives in the active curve, and writing it at column x.
	float ValueAt(float y, int16 curve) const;
	void WriteCurveAt(float x, float y);
	void GrowFillRange(int32 step);
	BPoint PullIntoDataRect(BPoint where) const;

	void CopyCurve();
	void PasteCurve();
	void ShiftCopy();
	void ShiftPaste();

	bool nameColumnsKnown = false;
	int32 nameLeft = 0;
	int32 nameRight = -1;

	// Repaints the columns under a loop handle.
	void DrawHandleColumns(const BRect& handle, bool noMarkers);
};
