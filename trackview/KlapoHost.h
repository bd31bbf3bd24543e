// What the track views and the windows ask of the application: the active track, the window
// frames to keep, whether the main window may close, and the commands they post to it. The
// application object implements it; tests put in a recorder.
#pragma once

#include <Message.h>
#include <Rect.h>
#include <SupportDefs.h>

#include "MidiControl.h"

class KlapoHost {
public:
	// Any thread. The index 0 to 7 of the active track.
	virtual int16 GetActiveSound() = 0;
	// Main window thread (a track view), with the main window locked. The options window shows
	// track `which`, and the old and new active tracks' control columns are drawn again.
	virtual void SetActiveSound(int16 which) = 0;
	// Window threads, when a window is asked to close (RECT_MAIN_WINDOW, RECT_OPTION_WINDOW).
	virtual void StoreWindowRect(int32 kind, BRect frame) = 0;
	// Main window thread, when the user closes it: true to close now; false while a session
	// with changes is being asked about.
	virtual bool MayCloseMainWindow() = 0;
	// Main window thread: shows the options window again once it was closed.
	virtual void ReopenOptionWindow() = 0;
	// Any thread. Posts a copy of the command to the application.
	virtual status_t PostCommand(BMessage* message) = 0;
	status_t PostCommand(uint32 what)
	{
		BMessage message(what);
		return PostCommand(&message);
	}
	// Window threads: the person moved a control that MIDI learn can bind (an options slider,
	// a mute); while learning, it becomes the control the next knob is bound to.
	virtual void ControlTouched(const MidiControl& control) { (void)control; }

protected:
	~KlapoHost() = default;
};
