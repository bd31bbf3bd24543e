#include "CoverWindow.h"

#include <X11/Xlib.h>

CoverWindow::CoverWindow(const std::string& display, int x, int y, int width, int height)
{
	Display* connection = XOpenDisplay(display.c_str());
	if (connection == nullptr)
		return;
	XSetWindowAttributes attributes{};
	attributes.override_redirect = True;
	attributes.background_pixel = 0xff00ff;
	fWindow = XCreateWindow(connection, DefaultRootWindow(connection), x, y, (unsigned)width,
		(unsigned)height, 0, CopyFromParent, InputOutput, CopyFromParent,
		CWOverrideRedirect | CWBackPixel, &attributes);
	XMapRaised(connection, fWindow);
	XSync(connection, False);
	fDisplay = connection;
}

CoverWindow::~CoverWindow()
{
	if (fDisplay == nullptr)
		return;
	Display* connection = static_cast<Display*>(fDisplay);
	XDestroyWindow(connection, fWindow);
	XCloseDisplay(connection);  // flushes
}
