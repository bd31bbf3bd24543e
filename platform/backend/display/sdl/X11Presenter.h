// Frames straight to the X server, from whichever thread has one ready.
//
// SDL's window surface shows a frame with an X round trip (it waits until the server has read
// its shared memory), and only on the main thread: a window thread's frame woke the main thread
// and then waited for the server's answer, two wake-ups per frame. Over a connection of our own,
// a frame is one put request per changed rectangle, its pixels in the request itself, so nothing
// needs to be waited for and the main thread is not woken at all.
//
// One connection, one lock: frames of every window, from every thread, reach the server in the
// order they were put.
#pragma once

#include "display/DisplayBackend.h"

#include <mutex>

struct _XDisplay;
struct _XGC;

namespace display {

class X11Presenter {
public:
	X11Presenter() = default;
	~X11Presenter();
	X11Presenter(const X11Presenter&) = delete;
	X11Presenter& operator=(const X11Presenter&) = delete;

	// Main thread, with SDL's connection and one of its windows: opens a connection to the same
	// server, unless open. Whether the window can take our frames: a 24-bit true- or
	// direct-colour window with red, green and blue where the kits keep them, so a frame's
	// pixels go out as they are.
	bool Takes(_XDisplay* sdlDisplay, unsigned long xWindow);
	// Main thread, after the last window is gone.
	void Close();

	// Any thread. `rects` within width x height; `pixels` in the kits' 32-bit layout.
	void Put(unsigned long xWindow, const uint32* pixels, int32 width, int32 height,
		const FrameDamage& rects);
	// Main thread, right before a window is destroyed: every frame put so far has reached the
	// server, so none arrives for a window that is gone.
	void Drain();

private:
	std::mutex fLock;  // the connection
	_XDisplay* fDisplay = nullptr;
	_XGC* fContext = nullptr;
	bool fTried = false;  // whether opening was tried
};

}  // namespace display
