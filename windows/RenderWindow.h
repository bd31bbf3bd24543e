// The progress window of a render to a sound file (Ctrl+E): a small window of its own with a
// status bar, the file's name and how much of the sound is done. Closing it asks the
// application to cancel the render; the application closes it when the render has ended.
#pragma once

#include <Window.h>

class BStatusBar;

class RenderWindow : public BWindow {
public:
	// Application thread. `name`: the file being written.
	RenderWindow(BPoint leftTop, const char* name);

	// Window thread: MSG_RENDER_PROGRESS ("done" and "total", seconds of sound, double)
	// moves the bar.
	void MessageReceived(BMessage* message) override;
	// Window thread: the user closed it; the application is asked to cancel, and the window
	// stays until the render has ended.
	bool QuitRequested() override;

	// Window thread, window locked (for tests).
	BStatusBar* Bar() const { return fBar; }

	static constexpr float kWidth = 320;
	static constexpr float kHeight = 50;

private:
	BStatusBar* fBar;
};
