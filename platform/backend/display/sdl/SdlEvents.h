// One SDL event as the messages the kit's windows get: keys with the old OS's codes and
// modifiers, the mouse in window coordinates, the wheel, typed text, dropped files and what the
// window manager reports. A pure function of the event and of the little the back end knows of
// the event's window, so that it runs without a display; SdlBackend posts what it returns and
// keeps the window's bookkeeping (placement, frames, lost windows).
#pragma once

#include <Message.h>
#include <Point.h>
#include <SupportDefs.h>

#include <string>
#include <vector>

union SDL_Event;

namespace display {

// The old OS's modifier bits for SDL's modifier state (an SDL_Keymod): Ctrl is both Command
// and Control.
uint32 ModifierBits(uint32 sdlModifiers);

// The SDL id of the window an event is for; 0 for events of no window (SDL_QUIT, X events).
uint32 EventWindowId(const SDL_Event& event);

// What the translation reads besides the event, gathered by the back end when it arrives.
struct EventContext {
	uint32 modifiers = 0;  // ModifierBits of SDL's state with the event handled
	uint32 buttons = 0;    // SDL's mouse button mask (SDL_GetMouseState)
	BPoint pointer;        // the pointer on the screen, in screen pixels (drops only)
	int32 scale = 1;       // screen pixels per kit pixel
	bigtime_t when = 0;
};

// The event's window, as the back end keeps it.
struct EventWindow {
	bool known = false;    // one of ours with its BWindow; nothing is posted to any other
	bool visible = false;  // asked to be shown
	bool mapped = false;   // shown by SDL
	bool placing = false;  // a placement has not settled yet
	const std::vector<std::string>* drops = nullptr;  // paths of the drop in progress
};

struct EventPost {
	enum Target {
		kApplication,
		kWindow,       // BWindow::PostMessage
		kWindowInput,  // WindowAccess::PostInput (pointer moves coalesce)
	};
	Target target;
	BMessage message;
};

// What the event changes of the window besides the messages.
enum class WindowChange {
	kNone,
	kShown,              // SDL has shown (mapped) it
	kHidden,
	kWholeFrame,         // exposed or resized: the whole frame goes on screen again
	kPlacementMoved,     // moved by the window manager while being placed: placing goes on
	kMoved,              // moved by the user: its frame is now at `movedTo` (kit units)
	kXWindowDestroyed,   // another client destroyed the X window `xWindow`
	kXWindowConfigured,  // the X window `xWindow` was moved or resized, or told it was not
	kDropPath,           // `path` joins the drop in progress
	kDropDelivered,      // the drop went out: its paths are done with
};

struct EventResult {
	std::vector<EventPost> posts;
	WindowChange change = WindowChange::kNone;
	BPoint movedTo;
	unsigned long xWindow = 0;
	std::string path;
};

EventResult TranslateEvent(const SDL_Event& event, const EventWindow& window,
	const EventContext& context);

// The report of a window whose content area stands at `where` (kit units, on the screen).
BMessage WindowMovedMessage(BPoint where);

}  // namespace display
