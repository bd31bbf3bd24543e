// Kit-private: what the display back ends need from a window beyond its public interface.
#pragma once

#include <SupportDefs.h>

#include <condition_variable>
#include <mutex>

class BMessage;
class BView;
class BWindow;

namespace display {

// Signalled by a window once it has handled every message queued before the marker and drawn.
// Shared by the waiter and the window; whoever releases last deletes it.
struct IdleMarker {
	std::mutex lock;
	std::condition_variable done;
	bool signalled = false;
	int32 references = 2;

	void Signal();
	void Release();
};

class ViewAccess {
public:
	// Window locked. An offscreen view's buffer (width x height pixels of 0x00RRGGBB).
	static const uint32* OffscreenPixels(const BView* view, int32* width, int32* height);
};

class WindowAccess {
public:
	// Window locked.
	static int32 DisplayId(const BWindow* window);
	// Any thread: posts an input message to the window. Moves (B_MOUSE_MOVED) replace a move
	// still waiting in the queue when no other input was posted after it, so the window sees
	// at most the latest pointer position and never a move out of order.
	static status_t PostInput(BWindow* window, BMessage* message);
};

}  // namespace display
