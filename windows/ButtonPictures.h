// The four faces of the main window's picture buttons: a black 41 x 31 tile with a double oval
// outline (green when idle, red when active) and a grey word.
#pragma once

class BPicture;
class BView;

struct ButtonPictures {
	BPicture* play;      // play button, off
	BPicture* stop;      // play button, on
	BPicture* syncOff;   // sync button, idle
	BPicture* syncOn;    // sync button, pressed
};

// Window thread, window locked. Records the four pictures on `scratch`, a view attached to the
// window whose font is already set. The caller owns the pictures.
ButtonPictures RecordButtonPictures(BView* scratch);
