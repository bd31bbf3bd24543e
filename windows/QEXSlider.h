// The micropulse-speed slider of the main window in the program's style: black ground, a thin
// grey bar line, the grey label followed by the micropulse period in seconds (position cubed,
// "%1.6f second"), a red double-rectangle thumb, and a green line under the thumb while it has
// the focus.
#pragma once

#include <Slider.h>

class QEXSlider : public BSlider {
public:
	// Any thread, before the slider is added to a window. `label` must live as long as the
	// slider (the slider keeps the pointer); takes ownership of `message`.
	QEXSlider(BRect frame, const char* name, const char* label, BMessage* message,
		int32 minValue, int32 maxValue);
	~QEXSlider() override;

	// Window thread, window locked.
	void AllAttached() override;
	void DrawBar() override;
	void DrawThumb() override;
	void DrawFocusMark() override;
	void DrawText() override;

private:
	const char* labelText;
	BView* offscreenView;
};
