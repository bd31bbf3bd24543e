// The messages a display back end posts to windows, and the kit's private window messages.
//
// Input messages carry, in window coordinates:
//   B_KEY_DOWN / B_KEY_UP: "bytes" (string, UTF-8 or one key code), "key" (int32, device key),
//     "modifiers" (int32), "when" (int64)
//   B_MOUSE_DOWN / B_MOUSE_MOVED / B_MOUSE_UP: "where" (point), "buttons" (int32, held after the
//     event), "modifiers" (int32), "clicks" (int32, down only), "when" (int64)
//   B_SIMPLE_DATA (a file drop): "refs" (entry_ref, one per file), "_drop_point_" (point)
//   B_WINDOW_ACTIVATED: "active" (bool)
//   kMsgWindowMoved: "where" (point, screen position of the content area), from the back end
//     only; a B_WINDOW_MOVED that anyone could post moves nothing
#pragma once

#include <SupportDefs.h>

namespace display {

enum : uint32 {
	kMsgUpdate = four_char_code("_DUP"),    // run the window's queued updates
	kMsgPresent = four_char_code("_DPR"),   // a deferred frame is due: present it now
	kMsgIdleMarker = four_char_code("_DIM"),  // "marker" pointer: IdleMarker to signal once handled and drawn
	kMsgRunFunction = four_char_code("_DRF"), // "function" pointer to a std::function<void()>, run on the window thread
	kMsgWindowMoved = four_char_code("_DWM"), // the window manager moved the window
};

}  // namespace display
