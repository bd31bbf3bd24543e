// The one interface between the interface kit and a display device. The back ends that
// implement it are listed in Backend.cpp: "sdl" (SDL2 windows on the desktop, the default) and
// "headless" (no device; tests drive it). KLAPO_DISPLAY names one, once per process.
//
// A back end turns device input into messages posted to the window that should get them
// (B_KEY_DOWN, B_KEY_UP, B_MOUSE_DOWN, B_MOUSE_MOVED, B_MOUSE_UP, B_SIMPLE_DATA, B_WINDOW_ACTIVATED,
// kMsgWindowMoved, B_QUIT_REQUESTED; fields in DisplayMessages.h) and shows the frames windows hand it.
#pragma once

#include <FrameDamage.h>
#include <InterfaceDefs.h>
#include <Rect.h>
#include <SupportDefs.h>

class BWindow;

namespace display {

struct WindowRequest {
	BRect frame;         // content area in screen coordinates
	const char* title;
	window_type type;
	uint32 flags;
};

class Backend {
public:
	virtual ~Backend() = default;

	// Any thread.
	virtual const char* Name() const = 0;

	// Window thread (or the thread constructing the window). Registers a hidden window and
	// returns its id. The window must call DestroyWindow before it is deleted.
	virtual int32 CreateWindow(BWindow* window, const WindowRequest& request) = 0;
	// Window thread, before the window's memory goes away. The back end never touches the window
	// again once this returns.
	virtual void DestroyWindow(int32 id) = 0;

	// Window thread: requests that the back end carries out on the device's thread.
	virtual void SetTitle(int32 id, const char* title) = 0;
	virtual void MoveTo(int32 id, BPoint leftTop) = 0;
	virtual void ResizeTo(int32 id, int32 pixelWidth, int32 pixelHeight) = 0;
	virtual void SetVisible(int32 id, bool visible) = 0;
	virtual void Activate(int32 id) = 0;
	virtual void CaptureMouse(int32 id, bool capture) = 0;

	// Window thread, window locked: the framebuffer holds a new frame, changed within `damage`
	// since the last frame taken. With now false the back end may defer it (at most about 60
	// presents a second) and return false; it then posts kMsgPresent to the window when the
	// frame is due, and the window calls again with now true (and the damage since). true: the
	// frame was taken (the damaged parts copied).
	virtual bool PresentFrame(int32 id, const uint32* pixels, int32 width, int32 height,
		const FrameDamage& damage, bool now) = 0;

	// Any thread. Modifier keys held now on the device.
	virtual uint32 Modifiers() const = 0;
	// true once the back end found no display to show windows on (it then asks the
	// application to quit); false while it has one and before it has tried.
	virtual bool DisplayMissing() const { return false; }
};

// Any thread. The back end of this process, made on first use. An unknown KLAPO_DISPLAY prints
// the back ends there are and ends the program with status 2.
Backend& GetBackend();
// Any thread. Ends the program as GetBackend would when KLAPO_DISPLAY names no back end; makes
// none.
void CheckBackendChoice();

}  // namespace display
