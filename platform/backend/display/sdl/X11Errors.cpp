#include "display/sdl/X11Errors.h"

#include <EmergencyExit.h>

#include <X11/Xlib.h>

#include <cstdio>

namespace {

int ReportXError(Display* display, XErrorEvent* error)
{
	char text[160];
	XGetErrorText(display, error->error_code, text, sizeof(text));
	fprintf(stderr, "klapo: X error ignored: %s (request %d.%d, resource 0x%lx)\n", text,
		error->request_code, error->minor_code, error->resourceid);
	return 0;
}

// Xlib ends the process if this returns, and nothing may be asked of the display any more.
int ConnectionLost(Display* display)
{
	char reason[256];
	const char* name = display != nullptr ? DisplayString(display) : nullptr;
	snprintf(reason, sizeof(reason), "lost the connection to the X server %s",
		name != nullptr ? name : "");
	emergency_exit(reason, 1);
}

}  // namespace

void install_x11_error_handlers()
{
	XSetErrorHandler(&ReportXError);
	XSetIOErrorHandler(&ConnectionLost);
}
