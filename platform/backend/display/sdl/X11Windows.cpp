#include "display/sdl/X11Windows.h"

#include <SDL.h>
#include <SDL_syswm.h>

namespace {

bool X11Info(SDL_Window* window, Display** display, Window* xWindow)
{
	if (window == nullptr)
		return false;
	SDL_SysWMinfo info;
	SDL_VERSION(&info.version);
	if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
		return false;
	*display = info.info.x11.display;
	*xWindow = info.info.x11.window;
	return *display != nullptr && *xWindow != 0;
}

}  // namespace

void x11_unblock_hide(SDL_Window* window)
{
	Display* display;
	Window xWindow;
	if (!X11Info(window, &display, &xWindow))
		return;
	XEvent event{};
	event.xunmap.type = UnmapNotify;
	event.xunmap.display = display;
	event.xunmap.event = xWindow;
	event.xunmap.window = xWindow;
	XPutBackEvent(display, &event);
}

bool x11_window_exists(SDL_Window* window)
{
	Display* display;
	Window xWindow;
	if (!X11Info(window, &display, &xWindow))
		return true;
	// A window that is gone answers with BadWindow, which the error handler reports and ignores.
	XWindowAttributes attributes;
	return XGetWindowAttributes(display, xWindow, &attributes) != 0;
}

void x11_move_window(SDL_Window* window, int x, int y)
{
	Display* display;
	Window xWindow;
	if (!X11Info(window, &display, &xWindow)) {
		SDL_SetWindowPosition(window, x, y);
		return;
	}
	int top = 0, left = 0;
	if (SDL_GetWindowBordersSize(window, &top, &left, nullptr, nullptr) != 0)
		top = left = 0;
	XMoveWindow(display, xWindow, x - left, y - top);
	XFlush(display);
}
