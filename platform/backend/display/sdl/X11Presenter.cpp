#include "display/sdl/X11Presenter.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>

namespace display {

namespace {

constexpr unsigned long kRed = 0xff0000, kGreen = 0x00ff00, kBlue = 0x0000ff;

bool LittleEndian()
{
	const uint32 one = 1;
	return *reinterpret_cast<const unsigned char*>(&one) == 1;
}

}  // namespace

X11Presenter::~X11Presenter()
{
	Close();
}

bool X11Presenter::Takes(Display* sdlDisplay, unsigned long xWindow)
{
	// On SDL's connection, so the server has made the window before it answers.
	XWindowAttributes attributes;
	if (XGetWindowAttributes(sdlDisplay, xWindow, &attributes) == 0)
		return false;
	const Visual* visual = attributes.visual;
	// Direct colour as well: SDL's own surface puts the same pixels into such a window (Xvfb's
	// default visual).
	if (attributes.depth != 24 || visual == nullptr
		|| (visual->c_class != TrueColor && visual->c_class != DirectColor)
		|| visual->red_mask != kRed || visual->green_mask != kGreen || visual->blue_mask != kBlue)
		return false;
	std::lock_guard<std::mutex> guard(fLock);
	if (fDisplay == nullptr && !fTried) {
		fTried = true;
		fDisplay = XOpenDisplay(DisplayString(sdlDisplay));
		if (fDisplay == nullptr)
			fprintf(stderr, "klapo: frames go through SDL: no second connection to %s\n",
				DisplayString(sdlDisplay));
		else
			fContext = XCreateGC(fDisplay, attributes.root, 0, nullptr);
	}
	if (fDisplay == nullptr || fContext == nullptr)
		return false;
	// A context is made for one depth; the root's may differ from the window's.
	return DefaultDepth(fDisplay, XScreenNumberOfScreen(attributes.screen)) == 24;
}

void X11Presenter::Close()
{
	std::lock_guard<std::mutex> guard(fLock);
	if (fDisplay != nullptr) {
		if (fContext != nullptr)
			XFreeGC(fDisplay, fContext);
		XCloseDisplay(fDisplay);
	}
	fDisplay = nullptr;
	fContext = nullptr;
	fTried = false;
}

void X11Presenter::Put(unsigned long xWindow, const uint32* pixels, int32 width, int32 height,
	const FrameDamage& rects)
{
	std::lock_guard<std::mutex> guard(fLock);
	if (fDisplay == nullptr || xWindow == 0 || rects.Count() == 0)
		return;
	XImage image{};
	image.width = width;
	image.height = height;
	image.format = ZPixmap;
	image.data = reinterpret_cast<char*>(const_cast<uint32*>(pixels));
	image.byte_order = LittleEndian() ? LSBFirst : MSBFirst;
	image.bitmap_unit = 32;
	image.bitmap_bit_order = image.byte_order;
	image.bitmap_pad = 32;
	image.depth = 24;
	image.bytes_per_line = width * 4;
	image.bits_per_pixel = 32;
	image.red_mask = kRed;
	image.green_mask = kGreen;
	image.blue_mask = kBlue;
	if (XInitImage(&image) == 0)
		return;
	for (int32 i = 0; i < rects.Count(); i++) {
		const DamageRect& r = rects[i];
		XPutImage(fDisplay, xWindow, fContext, &image, r.left, r.top, r.left, r.top,
			r.right - r.left + 1, r.bottom - r.top + 1);
	}
	// Sends the requests, and hands any error already back (a window another client destroyed)
	// to the error handler; never waits.
	XEventsQueued(fDisplay, QueuedAfterFlush);
}

void X11Presenter::Drain()
{
	std::lock_guard<std::mutex> guard(fLock);
	if (fDisplay != nullptr)
		XSync(fDisplay, False);
}

}  // namespace display
