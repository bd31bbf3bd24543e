#include "ManagerReady.h"

#include "WaitFor.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

bool Managed(Display* connection, Window window, Atom wmState)
{
	XWindowAttributes attributes;
	if (XGetWindowAttributes(connection, window, &attributes) == 0
		|| attributes.map_state != IsViewable)
		return false;
	Window root = 0, parent = 0, *children = nullptr;
	unsigned int count = 0;
	if (XQueryTree(connection, window, &root, &parent, &children, &count) == 0)
		return false;
	if (children != nullptr)
		XFree(children);
	if (parent == root)
		return false;
	Atom type = None;
	int format = 0;
	unsigned long items = 0, left = 0;
	unsigned char* data = nullptr;
	const bool stated = XGetWindowProperty(connection, window, wmState, 0, 2, False, wmState,
		&type, &format, &items, &left, &data) == Success && type == wmState && items > 0;
	if (data != nullptr)
		XFree(data);
	return stated;
}

}  // namespace

bool WaitUntilManagerTakesWindows(const std::string& display, bigtime_t timeout)
{
	Display* connection = XOpenDisplay(display.c_str());
	if (connection == nullptr)
		return false;
	const Atom wmState = XInternAtom(connection, "WM_STATE", False);
	const Window window = XCreateSimpleWindow(connection, DefaultRootWindow(connection), 0, 0,
		16, 16, 0, 0, 0);
	XStoreName(connection, window, "klapo-manager-probe");
	// A map request that reaches the window manager while it is still starting may be dropped:
	// until the window is taken, it is asked for again every quarter of a second (a second
	// request for a window it already manages does nothing).
	int32 polls = 0;
	const bool managed = testsupport::WaitFor([&] {
		if (Managed(connection, window, wmState))
			return true;
		if (polls++ % 25 == 0) {
			XMapWindow(connection, window);
			XSync(connection, False);
		}
		return false;
	}, timeout, 10000);
	XDestroyWindow(connection, window);
	XSync(connection, False);
	XCloseDisplay(connection);
	return managed;
}
