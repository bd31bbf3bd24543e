#include "display/sdl/SdlEvents.h"
#include "display/sdl/ScreenScale.h"

#include <AppDefs.h>
#include <EntryRef.h>
#include <InterfaceDefs.h>

#include "display/DisplayMessages.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstring>

namespace display {

namespace {

// The old OS's code for a key that types no text, or 0.
char SpecialKey(SDL_Keycode key)
{
	switch (key) {
		case SDLK_BACKSPACE: return B_BACKSPACE;
		case SDLK_DELETE: return B_DELETE;
		case SDLK_LEFT: return B_LEFT_ARROW;
		case SDLK_RIGHT: return B_RIGHT_ARROW;
		case SDLK_UP: return B_UP_ARROW;
		case SDLK_DOWN: return B_DOWN_ARROW;
		case SDLK_RETURN:
		case SDLK_KP_ENTER: return B_ENTER;
		case SDLK_TAB: return B_TAB;
		case SDLK_ESCAPE: return B_ESCAPE;
		case SDLK_HOME: return B_HOME;
		case SDLK_END: return B_END;
		case SDLK_PAGEUP: return B_PAGE_UP;
		case SDLK_PAGEDOWN: return B_PAGE_DOWN;
		case SDLK_INSERT: return B_INSERT;
		default:
			if (key >= SDLK_F1 && key <= SDLK_F12)
				return B_FUNCTION_KEY;
			return 0;
	}
}

uint32 Buttons(uint32 state)
{
	uint32 buttons = 0;
	if (state & SDL_BUTTON_LMASK)
		buttons |= B_PRIMARY_MOUSE_BUTTON;
	if (state & SDL_BUTTON_RMASK)
		buttons |= B_SECONDARY_MOUSE_BUTTON;
	if (state & SDL_BUTTON_MMASK)
		buttons |= B_TERTIARY_MOUSE_BUTTON;
	return buttons;
}

BPoint KitPoint(int x, int y, int32 scale)
{
	return BPoint((float)Unscale(x, scale), (float)Unscale(y, scale));
}

void Post(EventResult& result, EventPost::Target target, const BMessage& message)
{
	result.posts.push_back(EventPost{target, message});
}

void TranslateWindowEvent(const SDL_WindowEvent& event, const EventWindow& window,
	const EventContext& context, EventResult& result)
{
	switch (event.event) {
		case SDL_WINDOWEVENT_CLOSE:
			Post(result, EventPost::kWindow, BMessage(B_QUIT_REQUESTED));
			break;
		case SDL_WINDOWEVENT_FOCUS_GAINED:
		case SDL_WINDOWEVENT_FOCUS_LOST: {
			BMessage message(B_WINDOW_ACTIVATED);
			message.AddBool("active", event.event == SDL_WINDOWEVENT_FOCUS_GAINED);
			Post(result, EventPost::kWindow, message);
			break;
		}
		case SDL_WINDOWEVENT_MOVED:
			if (window.placing) {
				result.change = WindowChange::kPlacementMoved;  // reported once it has settled
				break;
			}
			// Only a shown window's moves are the user's: while it is hidden or being shown,
			// the window manager moves the bare window as it takes or releases it.
			if (!window.visible || !window.mapped)
				break;
			result.change = WindowChange::kMoved;
			result.movedTo = KitPoint(event.data1, event.data2, context.scale);
			Post(result, EventPost::kWindow, WindowMovedMessage(result.movedTo));
			break;
		case SDL_WINDOWEVENT_SHOWN:
			result.change = WindowChange::kShown;
			break;
		case SDL_WINDOWEVENT_HIDDEN:
			result.change = WindowChange::kHidden;
			break;
		case SDL_WINDOWEVENT_EXPOSED:
		case SDL_WINDOWEVENT_SIZE_CHANGED:
			result.change = WindowChange::kWholeFrame;
			break;
		default:
			break;
	}
}

void TranslateMouse(const SDL_Event& event, const EventContext& context, EventResult& result)
{
	const bool motion = event.type == SDL_MOUSEMOTION;
	const uint32 what = motion ? B_MOUSE_MOVED
		: event.type == SDL_MOUSEBUTTONDOWN ? B_MOUSE_DOWN : B_MOUSE_UP;
	BMessage message(what);
	message.AddPoint("where", motion ? KitPoint(event.motion.x, event.motion.y, context.scale)
		: KitPoint(event.button.x, event.button.y, context.scale));
	message.AddInt32("buttons", (int32)Buttons(context.buttons));
	message.AddInt32("modifiers", (int32)context.modifiers);
	if (what == B_MOUSE_DOWN)
		message.AddInt32("clicks", event.button.clicks);
	message.AddInt64("when", context.when);
	Post(result, EventPost::kWindowInput, message);
}

void TranslateKey(const SDL_KeyboardEvent& event, const EventContext& context,
	EventResult& result)
{
	const SDL_Keycode sym = event.keysym.sym;
	const uint32 mods = context.modifiers;
	char text[2] = {0, 0};
	int32 key = (int32)event.keysym.scancode;
	if (char special = SpecialKey(sym)) {
		text[0] = special;
		if (special == B_FUNCTION_KEY)
			key = B_F1_KEY + (int32)(sym - SDLK_F1);
	} else if (sym > 0 && sym < 0x7f
		&& ((mods & (B_COMMAND_KEY | B_OPTION_KEY)) != 0 || event.type == SDL_KEYUP)) {
		// No text event comes with Ctrl or Alt: the layout's key, capital with Shift.
		char c = (char)sym;
		if ((mods & B_SHIFT_KEY) && c >= 'a' && c <= 'z')
			c = (char)(c - 'a' + 'A');
		text[0] = c;
	} else {
		return;  // the text event that follows carries the character
	}
	BMessage message(event.type == SDL_KEYDOWN ? B_KEY_DOWN : B_KEY_UP);
	message.AddString("bytes", text);
	message.AddInt32("key", key);
	message.AddInt32("modifiers", (int32)mods);
	message.AddInt64("when", context.when);
	Post(result, EventPost::kWindowInput, message);
}

void TranslateWheel(const SDL_MouseWheelEvent& event, const EventContext& context,
	EventResult& result)
{
	if (event.y == 0)
		return;
	// Positive is toward the user, as on the old kit: the text moves up.
	const int32 notches = event.direction == SDL_MOUSEWHEEL_FLIPPED ? event.y : -event.y;
	BMessage message(B_MOUSE_WHEEL_CHANGED);
	message.AddFloat("be:wheel_delta_x", 0);
	message.AddFloat("be:wheel_delta_y", (float)notches);
	message.AddInt64("when", context.when);
	Post(result, EventPost::kWindowInput, message);
}

void TranslateText(const SDL_TextInputEvent& event, const EventContext& context,
	EventResult& result)
{
	if (context.modifiers & (B_COMMAND_KEY | B_OPTION_KEY))
		return;  // already sent from the key event
	// One message per character, as each is one key press.
	const char* p = event.text;
	const char* end = event.text + strnlen(event.text, sizeof event.text);
	while (p < end) {
		int length = 1;
		while (p + length < end && (p[length] & 0xc0) == 0x80)
			length++;
		BMessage message(B_KEY_DOWN);
		message.AddString("bytes", std::string(p, length).c_str());
		message.AddInt32("key", 0);
		message.AddInt32("modifiers", (int32)context.modifiers);
		message.AddInt64("when", context.when);
		Post(result, EventPost::kWindowInput, message);
		p += length;
	}
}

void TranslateDrop(const SDL_DropEvent& event, const EventWindow& window,
	const EventContext& context, EventResult& result)
{
	if (event.type == SDL_DROPFILE && event.file != nullptr) {
		result.change = WindowChange::kDropPath;
		result.path = event.file;
		return;
	}
	if (event.type != SDL_DROPCOMPLETE || window.drops == nullptr || window.drops->empty())
		return;
	BMessage message(B_SIMPLE_DATA);
	for (const std::string& path : *window.drops) {
		entry_ref ref(path.c_str());
		message.AddRef("refs", &ref);
	}
	message.SetDropped(KitPoint((int)context.pointer.x, (int)context.pointer.y, context.scale));
	Post(result, EventPost::kWindowInput, message);
	result.change = WindowChange::kDropDelivered;
}

}  // namespace

uint32 ModifierBits(uint32 sdlModifiers)
{
	uint32 bits = 0;
	if (sdlModifiers & KMOD_SHIFT)
		bits |= B_SHIFT_KEY;
	if (sdlModifiers & KMOD_CTRL)
		bits |= B_COMMAND_KEY | B_CONTROL_KEY;
	if (sdlModifiers & KMOD_ALT)
		bits |= B_OPTION_KEY;
	if (sdlModifiers & KMOD_CAPS)
		bits |= B_CAPS_LOCK;
	return bits;
}

uint32 EventWindowId(const SDL_Event& event)
{
	switch (event.type) {
		case SDL_WINDOWEVENT: return event.window.windowID;
		case SDL_MOUSEBUTTONDOWN:
		case SDL_MOUSEBUTTONUP: return event.button.windowID;
		case SDL_MOUSEMOTION: return event.motion.windowID;
		case SDL_KEYDOWN:
		case SDL_KEYUP: return event.key.windowID;
		case SDL_MOUSEWHEEL: return event.wheel.windowID;
		case SDL_TEXTINPUT: return event.text.windowID;
		case SDL_DROPBEGIN:
		case SDL_DROPFILE:
		case SDL_DROPCOMPLETE: return event.drop.windowID;
		default: return 0;
	}
}

EventResult TranslateEvent(const SDL_Event& event, const EventWindow& window,
	const EventContext& context)
{
	EventResult result;
	if (event.type == SDL_QUIT) {
		// SIGINT or SIGTERM (SDL turns them into this event): quit as if asked, so the
		// application still writes its settings on the way out.
		Post(result, EventPost::kApplication, BMessage(B_QUIT_REQUESTED));
		return result;
	}
	if (event.type == SDL_SYSWMEVENT) {
		const SDL_SysWMmsg* msg = event.syswm.msg;
		if (msg == nullptr || msg->subsystem != SDL_SYSWM_X11)
			return result;
		const XEvent& x = msg->msg.x11.event;
		if (x.type == DestroyNotify) {
			result.change = WindowChange::kXWindowDestroyed;
			result.xWindow = x.xdestroywindow.window;
		} else if (x.type == ConfigureNotify) {
			result.change = WindowChange::kXWindowConfigured;
			result.xWindow = x.xconfigure.window;
		}
		return result;
	}
	if (!window.known)
		return result;
	switch (event.type) {
		case SDL_WINDOWEVENT:
			TranslateWindowEvent(event.window, window, context, result);
			break;
		case SDL_MOUSEBUTTONDOWN:
		case SDL_MOUSEBUTTONUP:
		case SDL_MOUSEMOTION:
			TranslateMouse(event, context, result);
			break;
		case SDL_KEYDOWN:
		case SDL_KEYUP:
			TranslateKey(event.key, context, result);
			break;
		case SDL_MOUSEWHEEL:
			TranslateWheel(event.wheel, context, result);
			break;
		case SDL_TEXTINPUT:
			TranslateText(event.text, context, result);
			break;
		case SDL_DROPFILE:
		case SDL_DROPCOMPLETE:
			TranslateDrop(event.drop, window, context, result);
			break;
		default:
			break;
	}
	return result;
}

BMessage WindowMovedMessage(BPoint where)
{
	BMessage message(kMsgWindowMoved);
	message.AddPoint("where", where);
	return message;
}

}  // namespace display
