// The options window's track selector: a column of eight numbered boxes on the left edge, the
// selected one outlined in red. It fills the window and is the parent of the five sliders.
#pragma once

#include <Rect.h>
#include <View.h>

#include "Track.h"

class OptionView : public BView {
public:
	// Window thread (or before the window runs).
	OptionView(BRect frame, const char* name);
	~OptionView() override;

	// Window thread, window locked.
	void Draw(BRect updateRect) override;
	// Window thread: a click in box i selects track i in the window.
	void MouseDown(BPoint where) override;
	// Window thread: the space bar starts or stops playback.
	void KeyDown(const char* bytes, int32 numBytes) override;

	// Window thread, window locked. Highlights box `which` and redraws.
	void SetWhich(int16 which);
	// Window thread, window locked.
	int16 Which() const { return which; }
	// Window thread, window locked. Box of track i (0 to 7).
	BRect TrackBox(int32 i) const { return trackBoxes[i]; }

private:
	int16 which;
	BRect viewBounds;
	BRect trackBoxes[kTrackCount];
};
