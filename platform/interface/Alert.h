// An alert: a small window of its own, titled with the alert's title, showing a text and up to
// three buttons, drawn in the program's style (black ground, grey text, green outlines, the
// default button outlined twice).
//
// Go() shows it, blocks the caller until the user presses a button, and returns that button's
// index (0 for the first). Enter presses the default button, the last one; a button's shortcut
// key (SetShortcut, for example B_ESCAPE) presses that button. The alert deletes itself when
// Go() returns.
#pragma once

#include <Window.h>

#include <memory>
#include <string>

enum alert_type {
	B_EMPTY_ALERT = 0,
	B_INFO_ALERT,
	B_IDEA_ALERT,
	B_WARNING_ALERT,
	B_STOP_ALERT,
};

enum button_spacing {
	B_EVEN_SPACING = 0,
	B_OFFSET_SPACING,
};

enum button_width {
	B_WIDTH_AS_USUAL,
	B_WIDTH_FROM_WIDEST,
	B_WIDTH_FROM_LABEL,
};

class AlertView;
struct AlertWaiter;

class BAlert : public BWindow {
public:
	// Any thread. The first button is required; a nullptr or empty label ends the list. The window
	// is centred on the screen's usual area and is not shown until Go().
	BAlert(const char* title, const char* text, const char* button1,
		const char* button2 = nullptr, const char* button3 = nullptr,
		button_width width = B_WIDTH_AS_USUAL, alert_type type = B_INFO_ALERT);
	BAlert(const char* title, const char* text, const char* button1, const char* button2,
		const char* button3, button_width width, button_spacing spacing,
		alert_type type = B_INFO_ALERT);
	~BAlert() override;

	// Any thread except the alert's own: shows the alert and waits until a button is pressed;
	// returns its index and deletes the alert. Returns -1 (and still deletes it) if the alert
	// is closed another way.
	int32 Go();

	// Before Go(), any thread: a key that presses button `index`.
	void SetShortcut(int32 index, char key);
	char Shortcut(int32 index) const;

	// Any thread.
	int32 CountButtons() const { return fButtonCount; }
	const char* Text() const { return fText.c_str(); }
	alert_type Type() const { return fType; }
	// The frame of button `index` in window coordinates (invalid for a missing button).
	BRect ButtonFrame(int32 index) const;

	// Alert thread.
	void MessageReceived(BMessage* message) override;
	bool QuitRequested() override;

	// Alert thread: presses button `index` (what a click or a shortcut does); ends the alert.
	void Press(int32 index);
	// Alert thread: what a key typed in the alert does (Enter, shortcuts).
	bool HandleKey(char key);

private:
	void Init(const char* text, const char* const labels[3], button_width width,
		button_spacing spacing, alert_type type);

	std::string fText;
	alert_type fType;
	int32 fButtonCount;
	char fShortcuts[3];
	BRect fButtonFrames[3];
	AlertView* fView;
	std::shared_ptr<AlertWaiter> fWaiter;
};
