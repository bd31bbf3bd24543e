// Test API of the headless display: inject input into windows and read their pixels.
//
// Every function is called from a test thread that does NOT hold the window's lock (a function
// that reads pixels takes the lock itself). Injected input goes through the same window code as
// real device input. Coordinates are window coordinates unless a view is passed, in which case
// they are that view's coordinates. Functions return B_BAD_VALUE for a null or dead window.
#pragma once

#include <GraphicsDefs.h>
#include <InterfaceDefs.h>
#include <Rect.h>
#include <SupportDefs.h>

#include <string>
#include <vector>

class BView;
class BWindow;

namespace headless {

// An image read back from a window: width x height colours, row after row.
struct Image {
	int32 width = 0;
	int32 height = 0;
	std::vector<rgb_color> pixels;

	rgb_color At(int32 x, int32 y) const { return pixels[(size_t)y * width + x]; }
	void Set(int32 x, int32 y, rgb_color c) { pixels[(size_t)y * width + x] = c; }
};

// Whether the headless back end is the one running.
bool IsActive();

// The modifier keys modifiers() reports outside event handling (input events carry their own).
void SetModifiers(uint32 modifiers);

// Keys: bytes is the UTF-8 text or one key code (B_LEFT_ARROW, ...). KeyPress sends down and up.
status_t KeyDown(BWindow* window, const char* bytes, uint32 modifiers = 0);
status_t KeyUp(BWindow* window, const char* bytes, uint32 modifiers = 0);
status_t KeyPress(BWindow* window, const char* bytes, uint32 modifiers = 0);

// Mouse, window coordinates (may lie outside the window). buttons are the buttons held after
// the event: MouseDown defaults to the primary button, MouseUp sends 0.
status_t MouseDown(BWindow* window, BPoint where, uint32 buttons = B_PRIMARY_MOUSE_BUTTON,
	uint32 modifiers = 0, int32 clicks = 1);
status_t MouseMove(BWindow* window, BPoint where, uint32 buttons = 0, uint32 modifiers = 0);
status_t MouseUp(BWindow* window, BPoint where, uint32 modifiers = 0);
// The same in a view's coordinates (the view must be in a window; the lock is taken briefly).
status_t MouseDown(BView* view, BPoint where, uint32 buttons = B_PRIMARY_MOUSE_BUTTON,
	uint32 modifiers = 0, int32 clicks = 1);
status_t MouseMove(BView* view, BPoint where, uint32 buttons = 0, uint32 modifiers = 0);
status_t MouseUp(BView* view, BPoint where, uint32 modifiers = 0);
// Down at from, moves in steps to to (holding the primary button), up at to.
status_t Drag(BWindow* window, BPoint from, BPoint to, int32 steps = 8, uint32 modifiers = 0);

// Files dropped from the desktop at where: one B_SIMPLE_DATA with every path as "refs".
status_t DropFiles(BWindow* window, BPoint where, const std::vector<std::string>& paths);
// Activation change as the window manager would report it.
status_t SetActive(BWindow* window, bool active);
// The title bar's close button.
status_t PressCloseButton(BWindow* window);

// Waits until the window has handled every message queued before the call, run its updates and
// drawn (a full queue first makes room). B_TIMED_OUT after timeout microseconds.
status_t WaitIdle(BWindow* window, bigtime_t timeout = 5000000);

// Pixels of rect (window coordinates, clipped to the window) into image.
status_t ReadPixels(BWindow* window, BRect rect, Image* image);
// Pixels of rect in a view's coordinates; works for offscreen views too.
status_t ReadPixels(BView* view, BRect rect, Image* image);
rgb_color PixelAt(BWindow* window, BPoint where);
// The whole window as a PNG file.
status_t WritePNG(BWindow* window, const char* path);
status_t WritePNG(const Image& image, const char* path);

// Windows the back end knows now, in creation order (for tests that look for a window they did
// not make, such as an alert's).
std::vector<BWindow*> Windows();

}  // namespace headless
