// A push button with a text label in the program's style, for the alert and the file panel:
// black ground, a green outline (red while pressed), the grey label centred, and a second
// outline inside the first when it is the default button. A click released inside sends the
// button's message; so do space and Enter while it has the focus.
#pragma once

#include <Control.h>
#include <Font.h>

class ControlButton : public BControl {
public:
	// Any thread, before the button is added to a window. Takes ownership of `message`.
	ControlButton(BRect frame, const char* name, const char* label, BMessage* message,
		uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
		uint32 flags = B_WILL_DRAW | B_NAVIGABLE);

	// Window thread, window locked.
	void Draw(BRect updateRect) override;
	void MouseDown(BPoint where) override;
	void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) override;
	void MouseUp(BPoint where) override;
	void KeyDown(const char* bytes, int32 numBytes) override;

	// Window thread, window locked (or before attaching).
	void SetDefault(bool isDefault);
	bool IsDefault() const { return fDefault; }
	bool IsPressed() const { return fPressed; }

	// Any thread: the font buttons use, and the narrowest width that fits a label.
	static BFont ButtonFont();
	static float WidthForLabel(const char* label);

private:
	bool fDefault;
	bool fPressed;
};
