// The micropulse-speed slider of the main window in the program's style: black ground, a thin
// grey bar line, the grey label followed by the micropulse period in seconds (position cubed,
// "%1.6f second") and the tempo it stands for ("  %.1f BPM" while the period is above 0), a red double-rectangle thumb, and a green line under the thumb while it has
// the focus.
#pragma once

#include <Slider.h>

#include <string>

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
	// Window thread, window locked (or before attaching). A value set by the user or through
	// SetValue/SetPosition makes the label follow the thumb again (position cubed).
	void SetValue(int32 value) override;

	// Window thread, window locked. Moves the thumb to the position nearest to `period`
	// (microseconds) and shows that period exactly, until the value changes again. Sends
	// nothing.
	void ShowPeriod(bigtime_t period);
	// The period the label shows: the exact one, or the thumb's.
	bigtime_t ShownPeriod() const;
	// Window thread, window locked. The text the label draws.
	std::string LabelText() const;
	// Window thread, window locked. The pulses to a beat the tempo is shown for (below 1: 1).
	void SetPulsesPerBeat(int32 pulses);

private:
	const char* labelText;
	bigtime_t exactPeriod = -1;  // -1 while the label follows the thumb
	int32 pulsesPerBeat = 4;
	BView* offscreenView;
};
