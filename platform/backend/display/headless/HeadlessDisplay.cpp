/*
 * Turns test calls into the messages a real device would cause and reads back what windows drew.
 * Input is built as a BMessage and queued through the back end's registry, which keeps the window
 * alive while posting; pixel reads skip the back end and copy a framebuffer under the window's
 * lock. Input calls return once the message is queued, so a test calls WaitIdle before it looks at
 * the result. The window's lock is taken before the registry's, never inside it.
 */
#include "display/headless/HeadlessDisplay.h"

#include <AppDefs.h>
#include <EntryRef.h>
#include <Message.h>
#include <OS.h>
#include <View.h>
#include <Window.h>

#include "display/DisplayMessages.h"
#include "display/WindowAccess.h"
#include "display/headless/HeadlessBackend.h"
#include "display/headless/PngWriter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

using display::HeadlessBackend;

namespace headless {

namespace {

// Lookup and posting happen under one hold of the registry lock, so the window can't be destroyed
// between them. Gives B_NO_INIT when another back end is running.
status_t Post(BWindow* window, BMessage* message)
{
	HeadlessBackend* backend = HeadlessBackend::Instance();
	if (backend == nullptr)
		return B_NO_INIT;
	return backend->WithWindow(window, [&](BWindow* w) {
		return display::WindowAccess::PostInput(w, message);
	});
}

status_t PostKey(uint32 what, BWindow* window, const char* bytes, uint32 modifiers)
{
	if (bytes == nullptr || bytes[0] == '\0')
		return B_BAD_VALUE;
	BMessage message(what);
	message.AddString("bytes", bytes);
	// The key is the first byte alone: "a" gives 97, and a two-byte "é" gives its lead byte, 195.
	// The cast keeps such bytes positive where char is signed.
	message.AddInt32("key", (uint8)bytes[0]);
	message.AddInt32("modifiers", (int32)modifiers);
	message.AddInt64("when", system_time());
	return Post(window, &message);
}

status_t PostMouse(uint32 what, BWindow* window, BPoint where, uint32 buttons, uint32 modifiers,
	int32 clicks)
{
	BMessage message(what);
	message.AddPoint("where", where);
	message.AddInt32("buttons", (int32)buttons);
	message.AddInt32("modifiers", (int32)modifiers);
	if (what == B_MOUSE_DOWN)
		message.AddInt32("clicks", clicks);
	message.AddInt64("when", system_time());
	return Post(window, &message);
}

// The view's point in window coordinates, and its window.
BWindow* ToWindow(BView* view, BPoint* where)
{
	if (view == nullptr)
		return nullptr;
	BWindow* window = view->Window();
	if (window == nullptr || !window->Lock())
		return nullptr;
	*where = view->ConvertToWindow(*where);
	// From here the point is fixed in window coordinates; a view that moves before the message is
	// handled doesn't take it along.
	window->Unlock();
	return window;
}

rgb_color UnpackColor(uint32 p)
{
	return make_color((p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff, 255);
}

// Both corners are inclusive. In a window 100 wide, columns -5 to 3 clip to 0 to 3 and give 4;
// columns 120 to 130 clip to 120 to 99, which the max turns into width 0 and an empty image. The
// caller keeps the source buffer locked.
void Copy(const uint32* pixels, int32 width, int32 height, int32 x0, int32 y0, int32 x1, int32 y1,
	Image* image)
{
	x0 = std::max(x0, 0);
	y0 = std::max(y0, 0);
	x1 = std::min(x1, width - 1);
	y1 = std::min(y1, height - 1);
	image->width = std::max(0, x1 - x0 + 1);
	image->height = std::max(0, y1 - y0 + 1);
	image->pixels.resize((size_t)image->width * image->height);
	for (int32 y = 0; y < image->height; y++) {
		for (int32 x = 0; x < image->width; x++)
			image->pixels[(size_t)y * image->width + x]
				= UnpackColor(pixels[(size_t)(y + y0) * width + x + x0]);
	}
}

// Rounds halves up on both sides of zero: 2.5 gives 3 and -1.5 gives -1. A plain cast would cut
// towards zero and shift negative coordinates.
inline int32 Px(float v)
{
	return (int32)std::floor(v + 0.5f);
}

}  // namespace

bool IsActive()
{
	return HeadlessBackend::Instance() != nullptr;
}

void SetModifiers(uint32 modifiers)
{
	if (HeadlessBackend* backend = HeadlessBackend::Instance())
		backend->SetModifiers(modifiers);
}

status_t KeyDown(BWindow* window, const char* bytes, uint32 modifiers)
{
	return PostKey(B_KEY_DOWN, window, bytes, modifiers);
}

status_t KeyUp(BWindow* window, const char* bytes, uint32 modifiers)
{
	return PostKey(B_KEY_UP, window, bytes, modifiers);
}

status_t KeyPress(BWindow* window, const char* bytes, uint32 modifiers)
{
	status_t status = KeyDown(window, bytes, modifiers);
	// The key up is sent only if the key down was queued, so a window doesn't get a release
	// without its press.
	return status == B_OK ? KeyUp(window, bytes, modifiers) : status;
}

status_t MouseDown(BWindow* window, BPoint where, uint32 buttons, uint32 modifiers, int32 clicks)
{
	return PostMouse(B_MOUSE_DOWN, window, where, buttons, modifiers, clicks);
}

status_t MouseMove(BWindow* window, BPoint where, uint32 buttons, uint32 modifiers)
{
	return PostMouse(B_MOUSE_MOVED, window, where, buttons, modifiers, 0);
}

status_t MouseUp(BWindow* window, BPoint where, uint32 modifiers)
{
	return PostMouse(B_MOUSE_UP, window, where, 0, modifiers, 0);
}

status_t MouseDown(BView* view, BPoint where, uint32 buttons, uint32 modifiers, int32 clicks)
{
	BWindow* window = ToWindow(view, &where);
	return window != nullptr ? MouseDown(window, where, buttons, modifiers, clicks) : B_BAD_VALUE;
}

status_t MouseMove(BView* view, BPoint where, uint32 buttons, uint32 modifiers)
{
	BWindow* window = ToWindow(view, &where);
	return window != nullptr ? MouseMove(window, where, buttons, modifiers) : B_BAD_VALUE;
}

status_t MouseUp(BView* view, BPoint where, uint32 modifiers)
{
	BWindow* window = ToWindow(view, &where);
	return window != nullptr ? MouseUp(window, where, modifiers) : B_BAD_VALUE;
}

status_t Drag(BWindow* window, BPoint from, BPoint to, int32 steps, uint32 modifiers)
{
	status_t status = MouseDown(window, from, B_PRIMARY_MOUSE_BUTTON, modifiers);
	// Zero or negative steps become one move, which also keeps the division below valid.
	steps = std::max<int32>(1, steps);
	for (int32 i = 1; status == B_OK && i <= steps; i++) {
		// From x 0 to 10 in 4 steps, the moves land on 3, 5, 8 and 10, as 2.5 and 7.5 round away
		// from zero. The first failed post ends the loop and is returned, without a mouse up.
		float t = (float)i / steps;
		BPoint p(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t);
		status = MouseMove(window, BPoint(std::round(p.x), std::round(p.y)),
			B_PRIMARY_MOUSE_BUTTON, modifiers);
	}
	return status == B_OK ? MouseUp(window, to, modifiers) : status;
}

status_t DropFiles(BWindow* window, BPoint where, const std::vector<std::string>& paths)
{
	BMessage message(B_SIMPLE_DATA);
	for (const std::string& path : paths) {
		entry_ref ref(path.c_str());
		message.AddRef("refs", &ref);
	}
	HeadlessBackend* backend = HeadlessBackend::Instance();
	if (backend == nullptr)
		return B_NO_INIT;
	// The frame changes on the window's thread (a resize), so it is read under the window's
	// lock, and before the back end's lock: the window thread takes that one inside its own.
	if (BLooper::LockIfAlive(window) != B_OK)
		return B_BAD_VALUE;
	// With the window at (100, 50), a drop at (10, 5) in the window becomes (110, 55) on the
	// screen.
	BPoint origin = window->Frame().LeftTop();
	window->Unlock();
	return backend->WithWindow(window, [&](BWindow* w) {
		// The drop point is in screen coordinates, as on the desktop.
		message.SetDropped(where + origin);
		return display::WindowAccess::PostInput(w, &message);
	});
}

status_t SetActive(BWindow* window, bool active)
{
	// Goes to this window alone: the back end's active id stays as it was, and no other window is
	// told.
	BMessage message(B_WINDOW_ACTIVATED);
	message.AddBool("active", active);
	return Post(window, &message);
}

status_t PressCloseButton(BWindow* window)
{
	// B_OK means that the request is queued, not that the window has closed.
	BMessage message(B_QUIT_REQUESTED);
	return Post(window, &message);
}

status_t WaitIdle(BWindow* window, bigtime_t timeout)
{
	// On the heap because it can outlive this call: after a timeout the window still holds its
	// reference and signals later.
	auto* marker = new display::IdleMarker();
	BMessage message(display::kMsgIdleMarker);
	message.AddPointer("marker", marker);
	HeadlessBackend* backend = HeadlessBackend::Instance();
	// One deadline covers both the retries and the wait: 2 of 5 seconds spent on a full queue
	// leave 3 for the marker.
	const bigtime_t deadline = system_time() + timeout;
	auto post = [&]() -> status_t {
		return backend == nullptr ? B_NO_INIT
			: backend->WithWindow(window, [&](BWindow* w) { return w->PostMessage(&message, w); });
	};
	// A window's queue is bounded: when it is full (a burst of input on a slow machine), the
	// marker goes in once the window has made room, as every message before it is handled.
	status_t status = post();
	while (status == B_WOULD_BLOCK && system_time() < deadline) {
		snooze(1000);
		status = post();
	}
	if (status != B_OK) {
		// The message never reached the window, so nobody will drop the second reference; Release
		// would take away just one of the two.
		delete marker;
		return status == B_WOULD_BLOCK ? B_TIMED_OUT : status;
	}
	bool signalled;
	{
		std::unique_lock<std::mutex> lock(marker->lock);
		// The predicate catches a signal that came before the wait began, and wakeups without one.
		// With no time left it is still checked once.
		signalled = marker->done.wait_for(lock,
			std::chrono::microseconds(std::max<bigtime_t>(deadline - system_time(), 0)),
			[&] { return marker->signalled; });
	}
	// The block above has let go of the marker's mutex first, as this call may delete the marker.
	marker->Release();
	return signalled ? B_OK : B_TIMED_OUT;
}

status_t ReadPixels(BWindow* window, BRect rect, Image* image)
{
	if (window == nullptr || image == nullptr || !window->Lock())
		return B_BAD_VALUE;
	// A rectangle wholly outside the window still gives B_OK, with an empty image.
	Copy(window->Pixels(), window->PixelWidth(), window->PixelHeight(), Px(rect.left),
		Px(rect.top), Px(rect.right), Px(rect.bottom), image);
	window->Unlock();
	return B_OK;
}

status_t ReadPixels(BView* view, BRect rect, Image* image)
{
	if (view == nullptr || image == nullptr)
		return B_BAD_VALUE;
	BWindow* window = view->Window();
	if (window == nullptr || !window->Lock())
		return B_BAD_VALUE;
	status_t status = B_OK;
	// An offscreen view has a buffer of its own, in its own coordinates. Any other view shares the
	// window's framebuffer, so its rectangle is converted, and whatever was drawn over the view is
	// read too.
	if (view->IsOffscreen()) {
		int32 w, h;
		const uint32* pixels = display::ViewAccess::OffscreenPixels(view, &w, &h);
		Copy(pixels, w, h, Px(rect.left), Px(rect.top), Px(rect.right), Px(rect.bottom),
			image);
	} else {
		BRect r = view->ConvertToWindow(rect);
		Copy(window->Pixels(), window->PixelWidth(), window->PixelHeight(), Px(r.left), Px(r.top),
			Px(r.right), Px(r.bottom), image);
	}
	window->Unlock();
	return status;
}

rgb_color PixelAt(BWindow* window, BPoint where)
{
	Image image;
	// Corners are inclusive, so a rectangle from a point to itself is one pixel. Failure gives
	// alpha 0, which a pixel really read can't have, as UnpackColor sets 255.
	if (ReadPixels(window, BRect(where, where), &image) != B_OK || image.pixels.empty())
		return make_color(0, 0, 0, 0);
	return image.pixels[0];
}

status_t WritePNG(const Image& image, const char* path)
{
	// Alpha is dropped, and an empty image ends in B_BAD_VALUE from WritePngFile.
	std::vector<uint8> rgb;
	rgb.reserve(image.pixels.size() * 3);
	for (rgb_color c : image.pixels) {
		rgb.push_back(c.red);
		rgb.push_back(c.green);
		rgb.push_back(c.blue);
	}
	return display::WritePngFile(path, image.width, image.height, rgb);
}

status_t WritePNG(BWindow* window, const char* path)
{
	Image image;
	if (window == nullptr || !window->Lock())
		return B_BAD_VALUE;
	BRect bounds = window->Bounds();
	// ReadPixels takes the lock again; if the window shrinks in between, its clipping makes the
	// image smaller.
	window->Unlock();
	status_t status = ReadPixels(window, bounds, &image);
	return status == B_OK ? WritePNG(image, path) : status;
}

std::vector<BWindow*> Windows()
{
	HeadlessBackend* backend = HeadlessBackend::Instance();
	return backend != nullptr ? backend->Windows() : std::vector<BWindow*>();
}

}  // namespace headless
