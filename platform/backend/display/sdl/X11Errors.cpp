#include "display/sdl/X11Errors.h"

#include <SDL.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>

namespace {

int ReportXError(Display* display, XErrorEvent* error)
{
	char text[160];
	XGetErrorText(display, error->error_code, text, sizeof(text));
	fprintf(stderr, "klapo: X error ignored: %s (request %d.%d, resource 0x%lx)\n", text,
		error->request_code, error->minor_code, error->resourceid);
	return 0;
}

}  // namespace

void install_x11_error_reporter()
{
	const char* driver = SDL_GetCurrentVideoDriver();
	if (driver != nullptr && strcmp(driver, "x11") == 0)
		XSetErrorHandler(&ReportXError);
}
