// Whether the window manager on a display has got as far as taking windows.
#pragma once

#include <OS.h>

#include <string>

// Maps a small window of its own and waits until the window manager has framed it and shown it
// (reparented, viewable, WM_STATE set), then destroys it. Once a window manager has done that
// for one window it does it for the next. Announcing itself on the root window comes earlier:
// a window mapped in between may never be shown. False after `timeout`.
bool WaitUntilManagerTakesWindows(const std::string& display, bigtime_t timeout);
