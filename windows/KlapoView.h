// The main window's background view: fills the window and holds the track views and the control
// strip. It draws nothing; the space bar starts or stops playback, and the keys the transport
// controls pass on go to the active track's view.
#pragma once

#include <View.h>

class KlapoView : public BView {
public:
	// Window thread, window locked.
	KlapoView(BRect frame, const char* name);
	~KlapoView() override;

	// Window thread, window locked.
	void Draw(BRect updateRect) override;
	void MouseDown(BPoint where) override;
	void KeyDown(const char* bytes, int32 numBytes) override;
};
