// SDL events as the messages the windows get, from synthetic events (no display): keys with the
// old OS's codes and modifiers, the mouse in kit units at every screen scale, the wheel, typed
// text one character a message, drops, the window manager's reports, and what the back end is
// told to keep of the window.
#include <gtest/gtest.h>

#include "display/sdl/SdlEvents.h"

#include <AppDefs.h>
#include <EntryRef.h>
#include <InterfaceDefs.h>
#include <TypeConstants.h>

#include "display/DisplayMessages.h"

#include <SDL.h>
#include <SDL_syswm.h>  // after gtest: Xlib's macros (None, Bool) break its templates

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace display {
namespace {

constexpr bigtime_t kWhen = 123456789;

std::string Quoted(const char* text)
{
	std::string out = "\"";
	for (const unsigned char* p = (const unsigned char*)text; *p != 0; p++) {
		char buffer[8];
		if (*p >= 0x20 && *p < 0x7f && *p != '"' && *p != '\\')
			out += (char)*p;
		else {
			snprintf(buffer, sizeof buffer, "\\x%02x", *p);
			out += buffer;
		}
	}
	return out + "\"";
}

std::string Number(float value)
{
	char buffer[32];
	snprintf(buffer, sizeof buffer, "%g", value);
	return buffer;
}

// A posted message as one line: where it goes, its code, then its fields in order but "when",
// which every input message carries as the event's time (checked apart).
std::string Describe(const EventPost& post)
{
	static const char* const kTargets[] = {"app", "window", "input"};
	const BMessage& m = post.message;
	char what[5] = {(char)(m.what >> 24), (char)(m.what >> 16), (char)(m.what >> 8),
		(char)m.what, 0};
	std::string out = std::string(kTargets[post.target]) + " " + what;
	const char* name;
	type_code type;
	int32 count;
	for (int32 i = 0; m.GetInfo(B_ANY_TYPE, i, &name, &type, &count) == B_OK; i++) {
		if (strcmp(name, "when") == 0)
			continue;
		for (int32 j = 0; j < count; j++) {
			out += std::string(" ") + name + "=";
			switch (type) {
				case B_STRING_TYPE: {
					const char* s = nullptr;
					m.FindString(name, j, &s);
					out += Quoted(s);
					break;
				}
				case B_INT32_TYPE: {
					int32 v = 0;
					m.FindInt32(name, j, &v);
					out += std::to_string(v);
					break;
				}
				case B_FLOAT_TYPE: {
					float v = 0;
					m.FindFloat(name, j, &v);
					out += Number(v);
					break;
				}
				case B_BOOL_TYPE: {
					bool v = false;
					m.FindBool(name, j, &v);
					out += v ? "true" : "false";
					break;
				}
				case B_POINT_TYPE: {
					BPoint p;
					m.FindPoint(name, j, &p);
					out += "(" + Number(p.x) + "," + Number(p.y) + ")";
					break;
				}
				case B_REF_TYPE: {
					entry_ref ref;
					m.FindRef(name, j, &ref);
					out += Quoted(ref.path());
					break;
				}
				default:
					out += "?";
			}
		}
	}
	if (m.WasDropped()) {
		BPoint p = m.DropPoint();
		out += " dropped=(" + Number(p.x) + "," + Number(p.y) + ")";
	}
	return out;
}

std::vector<std::string> Describe(const EventResult& result)
{
	std::vector<std::string> lines;
	for (const EventPost& post : result.posts) {
		lines.push_back(Describe(post));
		int64 when = 0;
		if (post.message.FindInt64("when", &when) == B_OK) {
			EXPECT_EQ(when, kWhen) << lines.back();
		}
	}
	return lines;
}

EventWindow Shown()
{
	EventWindow w;
	w.known = true;
	w.visible = true;
	w.mapped = true;
	return w;
}

EventContext Context(uint32 modifiers = 0, int32 scale = 1)
{
	EventContext c;
	c.modifiers = modifiers;
	c.scale = scale;
	c.when = kWhen;
	return c;
}

SDL_Event Key(uint32 type, SDL_Keycode sym, SDL_Scancode scancode)
{
	SDL_Event e;
	SDL_zero(e);
	e.type = type;
	e.key.windowID = 7;
	e.key.keysym.sym = sym;
	e.key.keysym.scancode = scancode;
	return e;
}

using Lines = std::vector<std::string>;

constexpr uint32 kCtrl = B_COMMAND_KEY | B_CONTROL_KEY;

TEST(SdlEvents, SdlModifiersBecomeTheOldOsBitsWithCtrlAsCommandAndControl)
{
	struct Case {
		uint32 sdl;
		uint32 bits;
	};
	const Case cases[] = {
		{KMOD_NONE, 0},
		{KMOD_LSHIFT, B_SHIFT_KEY},
		{KMOD_RSHIFT, B_SHIFT_KEY},
		{KMOD_LCTRL, kCtrl},
		{KMOD_RCTRL, kCtrl},
		{KMOD_LALT, B_OPTION_KEY},
		{KMOD_CAPS, B_CAPS_LOCK},
		{KMOD_LCTRL | KMOD_RSHIFT, kCtrl | B_SHIFT_KEY},
		{KMOD_NUM | KMOD_LGUI, 0},  // neither has a meaning here
	};
	for (const Case& c : cases)
		EXPECT_EQ(ModifierBits(c.sdl), c.bits) << "SDL modifiers 0x" << std::hex << c.sdl;
}

TEST(SdlEvents, KeysCarryTheOldOsCodesOrTheLayoutsCharacterWhenNoTextFollows)
{
	struct Case {
		uint32 type;
		SDL_Keycode sym;
		SDL_Scancode scancode;
		uint32 modifiers;
		Lines expected;
	};
	const std::string mods = " modifiers=";
	const Case cases[] = {
		{SDL_KEYDOWN, SDLK_LEFT, SDL_SCANCODE_LEFT, 0, {"input _KYD bytes=\"\\x1c\" key=80 modifiers=0"}},
		{SDL_KEYDOWN, SDLK_RIGHT, SDL_SCANCODE_RIGHT, kCtrl,
			{"input _KYD bytes=\"\\x1d\" key=79" + mods + std::to_string(kCtrl)}},
		{SDL_KEYDOWN, SDLK_UP, SDL_SCANCODE_UP, 0, {"input _KYD bytes=\"\\x1e\" key=82 modifiers=0"}},
		{SDL_KEYUP, SDLK_DOWN, SDL_SCANCODE_DOWN, 0, {"input _KYU bytes=\"\\x1f\" key=81 modifiers=0"}},
		{SDL_KEYDOWN, SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, 0,
			{"input _KYD bytes=\"\\x08\" key=42 modifiers=0"}},
		{SDL_KEYDOWN, SDLK_DELETE, SDL_SCANCODE_DELETE, 0,
			{"input _KYD bytes=\"\\x7f\" key=76 modifiers=0"}},
		{SDL_KEYDOWN, SDLK_RETURN, SDL_SCANCODE_RETURN, 0, {"input _KYD bytes=\"\\x0a\" key=40 modifiers=0"}},
		{SDL_KEYDOWN, SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, 0,
			{"input _KYD bytes=\"\\x0a\" key=88 modifiers=0"}},
		{SDL_KEYDOWN, SDLK_HOME, SDL_SCANCODE_HOME, 0, {"input _KYD bytes=\"\\x01\" key=74 modifiers=0"}},
		{SDL_KEYDOWN, SDLK_END, SDL_SCANCODE_END, 0, {"input _KYD bytes=\"\\x04\" key=77 modifiers=0"}},
		// A function key is B_FUNCTION_KEY with its number in "key".
		{SDL_KEYDOWN, SDLK_F1, SDL_SCANCODE_F1, 0,
			{"input _KYD bytes=\"\\x10\" key=" + std::to_string(B_F1_KEY) + " modifiers=0"}},
		{SDL_KEYDOWN, SDLK_F12, SDL_SCANCODE_F12, 0,
			{"input _KYD bytes=\"\\x10\" key=" + std::to_string(B_F1_KEY + 11) + " modifiers=0"}},
		// A printable key alone: the text event that follows types it.
		{SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A, 0, {}},
		{SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A, B_SHIFT_KEY, {}},
		// With Ctrl or Alt no text comes: the layout's key, capital with Shift.
		{SDL_KEYDOWN, SDLK_c, SDL_SCANCODE_C, kCtrl,
			{"input _KYD bytes=\"c\" key=6" + mods + std::to_string(kCtrl)}},
		{SDL_KEYDOWN, SDLK_c, SDL_SCANCODE_C, kCtrl | B_SHIFT_KEY,
			{"input _KYD bytes=\"C\" key=6" + mods + std::to_string(kCtrl | B_SHIFT_KEY)}},
		{SDL_KEYDOWN, SDLK_LEFTBRACKET, SDL_SCANCODE_LEFTBRACKET, kCtrl | B_SHIFT_KEY,
			{"input _KYD bytes=\"[\" key=47" + mods + std::to_string(kCtrl | B_SHIFT_KEY)}},
		{SDL_KEYDOWN, SDLK_x, SDL_SCANCODE_X, B_OPTION_KEY,
			{"input _KYD bytes=\"x\" key=27" + mods + std::to_string(B_OPTION_KEY)}},
		// Releases carry the key whatever the modifiers.
		{SDL_KEYUP, SDLK_a, SDL_SCANCODE_A, 0, {"input _KYU bytes=\"a\" key=4 modifiers=0"}},
		{SDL_KEYUP, SDLK_SPACE, SDL_SCANCODE_SPACE, 0, {"input _KYU bytes=\" \" key=44 modifiers=0"}},
		// Keys with neither code nor character are not sent.
		{SDL_KEYDOWN, SDLK_KP_1, SDL_SCANCODE_KP_1, kCtrl, {}},
		{SDL_KEYDOWN, SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, B_SHIFT_KEY, {}},
		{SDL_KEYUP, SDLK_LCTRL, SDL_SCANCODE_LCTRL, 0, {}},
	};
	for (const Case& c : cases) {
		SDL_Event e = Key(c.type, c.sym, c.scancode);
		EventResult r = TranslateEvent(e, Shown(), Context(c.modifiers));
		EXPECT_EQ(Describe(r), c.expected) << "key " << SDL_GetKeyName(c.sym);
		EXPECT_EQ(r.change, WindowChange::kNone);
	}
}

TEST(SdlEvents, TypedTextIsOneKeyDownPerCharacterUnlessCtrlOrAltSentTheKey)
{
	struct Case {
		const char* text;
		uint32 modifiers;
		Lines expected;
	};
	const Case cases[] = {
		{"a", 0, {"input _KYD bytes=\"a\" key=0 modifiers=0"}},
		{"{", B_SHIFT_KEY, {"input _KYD bytes=\"{\" key=0 modifiers=" + std::to_string(B_SHIFT_KEY)}},
		// UTF-8: two- and three-byte characters stay whole.
		{"a\xc3\xa9\xe2\x82\xac", 0,
			{"input _KYD bytes=\"a\" key=0 modifiers=0",
				"input _KYD bytes=\"\\xc3\\xa9\" key=0 modifiers=0",
				"input _KYD bytes=\"\\xe2\\x82\\xac\" key=0 modifiers=0"}},
		{"", 0, {}},
		{"c", kCtrl, {}},
		{"x", B_OPTION_KEY, {}},
	};
	for (const Case& c : cases) {
		SDL_Event e;
		SDL_zero(e);
		e.type = SDL_TEXTINPUT;
		e.text.windowID = 7;
		strncpy(e.text.text, c.text, sizeof e.text.text - 1);
		EXPECT_EQ(Describe(TranslateEvent(e, Shown(), Context(c.modifiers))), c.expected)
			<< Quoted(c.text);
	}

	// A text that fills the event to its last byte with no end mark ends there.
	SDL_Event full;
	SDL_zero(full);
	full.type = SDL_TEXTINPUT;
	memset(full.text.text, 'z', sizeof full.text.text);
	EXPECT_EQ(TranslateEvent(full, Shown(), Context()).posts.size(), sizeof full.text.text);
}

TEST(SdlEvents, MouseEventsAreInKitUnitsWithButtonsModifiersAndClicks)
{
	const uint32 lr = SDL_BUTTON_LMASK | SDL_BUTTON_RMASK;
	const std::string both = std::to_string(B_PRIMARY_MOUSE_BUTTON | B_SECONDARY_MOUSE_BUTTON);
	struct Case {
		uint32 type;
		int x, y;
		uint8 clicks;
		uint32 buttons;
		uint32 modifiers;
		int32 scale;
		Lines expected;
	};
	const Case cases[] = {
		{SDL_MOUSEBUTTONDOWN, 10, 20, 1, SDL_BUTTON_LMASK, 0, 1,
			{"input _MDN where=(10,20) buttons=1 modifiers=0 clicks=1"}},
		{SDL_MOUSEBUTTONDOWN, 10, 20, 2, lr, kCtrl, 1,
			{"input _MDN where=(10,20) buttons=" + both + " modifiers=" + std::to_string(kCtrl)
				+ " clicks=2"}},
		{SDL_MOUSEBUTTONDOWN, 0, 0, 1, SDL_BUTTON_MMASK, 0, 1,
			{"input _MDN where=(0,0) buttons=" + std::to_string(B_TERTIARY_MOUSE_BUTTON)
				+ " modifiers=0 clicks=1"}},
		// At a screen scale of 2, a screen pixel's position divided, rounding toward minus
		// infinity (a captured pointer left of or above the window too).
		{SDL_MOUSEMOTION, 21, 41, 0, SDL_BUTTON_LMASK, 0, 2,
			{"input _MMV where=(10,20) buttons=1 modifiers=0"}},
		{SDL_MOUSEMOTION, -1, -4, 0, 0, 0, 2, {"input _MMV where=(-1,-2) buttons=0 modifiers=0"}},
		{SDL_MOUSEMOTION, -5, 7, 0, 0, B_SHIFT_KEY, 3,
			{"input _MMV where=(-2,2) buttons=0 modifiers=" + std::to_string(B_SHIFT_KEY)}},
		// "buttons" are those held after the event: none once the last is released.
		{SDL_MOUSEBUTTONUP, 752, 468, 1, 0, 0, 1, {"input _MUP where=(752,468) buttons=0 modifiers=0"}},
	};
	for (const Case& c : cases) {
		SDL_Event e;
		SDL_zero(e);
		e.type = c.type;
		if (c.type == SDL_MOUSEMOTION) {
			e.motion.windowID = 7;
			e.motion.x = c.x;
			e.motion.y = c.y;
		} else {
			e.button.windowID = 7;
			e.button.x = c.x;
			e.button.y = c.y;
			e.button.clicks = c.clicks;
		}
		EventContext context = Context(c.modifiers, c.scale);
		context.buttons = c.buttons;
		EXPECT_EQ(Describe(TranslateEvent(e, Shown(), context)), c.expected)
			<< "event 0x" << std::hex << c.type << " at " << std::dec << c.x << "," << c.y;
	}
}

TEST(SdlEvents, TheWheelMovesTowardTheUserPositiveAndAFlippedWheelIsTurnedBack)
{
	struct Case {
		int y;
		uint32 direction;
		Lines expected;
	};
	const Case cases[] = {
		{1, SDL_MOUSEWHEEL_NORMAL, {"input _MWC be:wheel_delta_x=0 be:wheel_delta_y=-1"}},
		{-3, SDL_MOUSEWHEEL_NORMAL, {"input _MWC be:wheel_delta_x=0 be:wheel_delta_y=3"}},
		{1, SDL_MOUSEWHEEL_FLIPPED, {"input _MWC be:wheel_delta_x=0 be:wheel_delta_y=1"}},
		{0, SDL_MOUSEWHEEL_NORMAL, {}},  // sideways only
	};
	for (const Case& c : cases) {
		SDL_Event e;
		SDL_zero(e);
		e.type = SDL_MOUSEWHEEL;
		e.wheel.windowID = 7;
		e.wheel.x = 2;
		e.wheel.y = c.y;
		e.wheel.direction = c.direction;
		EXPECT_EQ(Describe(TranslateEvent(e, Shown(), Context())), c.expected) << c.y;
	}
}

TEST(SdlEvents, DroppedFilesGatherAndGoOutTogetherAtThePointer)
{
	SDL_Event e;
	SDL_zero(e);
	e.type = SDL_DROPBEGIN;
	e.drop.windowID = 7;
	EventResult begin = TranslateEvent(e, Shown(), Context());
	EXPECT_TRUE(begin.posts.empty());
	EXPECT_EQ(begin.change, WindowChange::kNone);

	// Each file is kept by the back end until the drop completes; the name's bytes as they are.
	char path[] = "/home/u/sounds/caf\xe9 kick.wav";
	e.type = SDL_DROPFILE;
	e.drop.file = path;
	EventResult file = TranslateEvent(e, Shown(), Context());
	EXPECT_TRUE(file.posts.empty());
	EXPECT_EQ(file.change, WindowChange::kDropPath);
	EXPECT_EQ(file.path, path);
	e.drop.file = nullptr;
	EXPECT_EQ(TranslateEvent(e, Shown(), Context()).change, WindowChange::kNone);

	const std::vector<std::string> drops = {path, "/tmp/b.flac"};
	EventWindow window = Shown();
	window.drops = &drops;
	EventContext context = Context(0, 2);
	context.pointer = BPoint(301, 41);  // screen pixels
	e.type = SDL_DROPCOMPLETE;
	EventResult done = TranslateEvent(e, window, context);
	EXPECT_EQ(Describe(done),
		Lines({"input DATA refs=\"/home/u/sounds/caf\\xe9 kick.wav\" refs=\"/tmp/b.flac\" "
			   "dropped=(150,20)"}));
	EXPECT_EQ(done.change, WindowChange::kDropDelivered);

	// A drop of nothing this window kept (text, or files for another window) sends nothing.
	const std::vector<std::string> none;
	window.drops = &none;
	EventResult empty = TranslateEvent(e, window, context);
	EXPECT_TRUE(empty.posts.empty());
	EXPECT_EQ(empty.change, WindowChange::kNone);
}

TEST(SdlEvents, WindowReportsBecomeMessagesOrWhatTheBackEndKeepsOfTheWindow)
{
	EventWindow placing = Shown();
	placing.placing = true;
	EventWindow hidden = Shown();
	hidden.visible = false;
	hidden.mapped = false;
	EventWindow showing = Shown();
	showing.mapped = false;
	struct Case {
		const char* name;
		uint8 event;
		EventWindow window;
		Lines expected;
		WindowChange change;
	};
	const Case cases[] = {
		{"close", SDL_WINDOWEVENT_CLOSE, Shown(), {"window _QRQ"}, WindowChange::kNone},
		{"focus gained", SDL_WINDOWEVENT_FOCUS_GAINED, Shown(), {"window _ACT active=true"},
			WindowChange::kNone},
		{"focus lost", SDL_WINDOWEVENT_FOCUS_LOST, Shown(), {"window _ACT active=false"},
			WindowChange::kNone},
		// A move of a shown window is the user's: the content area's place in kit units.
		{"moved", SDL_WINDOWEVENT_MOVED, Shown(), {"window _DWM where=(100,-1)"},
			WindowChange::kMoved},
		// While being placed, hidden or not yet mapped, the window manager moves it.
		{"moved while placing", SDL_WINDOWEVENT_MOVED, placing, {},
			WindowChange::kPlacementMoved},
		{"moved while hidden", SDL_WINDOWEVENT_MOVED, hidden, {}, WindowChange::kNone},
		{"moved while showing", SDL_WINDOWEVENT_MOVED, showing, {}, WindowChange::kNone},
		{"shown", SDL_WINDOWEVENT_SHOWN, showing, {}, WindowChange::kShown},
		{"hidden", SDL_WINDOWEVENT_HIDDEN, Shown(), {}, WindowChange::kHidden},
		{"exposed", SDL_WINDOWEVENT_EXPOSED, Shown(), {}, WindowChange::kWholeFrame},
		{"size changed", SDL_WINDOWEVENT_SIZE_CHANGED, Shown(), {}, WindowChange::kWholeFrame},
		{"enter", SDL_WINDOWEVENT_ENTER, Shown(), {}, WindowChange::kNone},
	};
	for (const Case& c : cases) {
		SDL_Event e;
		SDL_zero(e);
		e.type = SDL_WINDOWEVENT;
		e.window.windowID = 7;
		e.window.event = c.event;
		e.window.data1 = 201;  // screen pixels, at a scale of 2
		e.window.data2 = -1;
		EventResult r = TranslateEvent(e, c.window, Context(0, 2));
		EXPECT_EQ(Describe(r), c.expected) << c.name;
		EXPECT_EQ(r.change, c.change) << c.name;
		if (c.change == WindowChange::kMoved) {
			EXPECT_EQ(r.movedTo, BPoint(100, -1));
		}
	}
}

TEST(SdlEvents, OnlyKnownWindowsGetInputWhileQuitAndXEventsNeedNone)
{
	// An event for a window that is not ours (or whose BWindow is gone) posts nothing.
	const EventWindow unknown;
	SDL_Event key = Key(SDL_KEYDOWN, SDLK_LEFT, SDL_SCANCODE_LEFT);
	EXPECT_TRUE(TranslateEvent(key, unknown, Context()).posts.empty());
	SDL_Event close;
	SDL_zero(close);
	close.type = SDL_WINDOWEVENT;
	close.window.event = SDL_WINDOWEVENT_CLOSE;
	EXPECT_TRUE(TranslateEvent(close, unknown, Context()).posts.empty());
	SDL_Event drop;
	SDL_zero(drop);
	drop.type = SDL_DROPFILE;
	char path[] = "/tmp/a.wav";
	drop.drop.file = path;
	EXPECT_EQ(TranslateEvent(drop, unknown, Context()).change, WindowChange::kNone);

	// SIGINT or SIGTERM as SDL reports them: the application is asked to quit.
	SDL_Event quit;
	SDL_zero(quit);
	quit.type = SDL_QUIT;
	EXPECT_EQ(Describe(TranslateEvent(quit, unknown, Context())), Lines({"app _QRQ"}));

	// Another client destroyed one of the X windows.
	SDL_SysWMmsg msg;
	SDL_zero(msg);
	msg.subsystem = SDL_SYSWM_X11;
	msg.msg.x11.event.type = DestroyNotify;
	msg.msg.x11.event.xdestroywindow.window = 0x2a00007;
	SDL_Event wm;
	SDL_zero(wm);
	wm.type = SDL_SYSWMEVENT;
	wm.syswm.msg = &msg;
	EventResult lost = TranslateEvent(wm, unknown, Context());
	EXPECT_TRUE(lost.posts.empty());
	EXPECT_EQ(lost.change, WindowChange::kXWindowDestroyed);
	EXPECT_EQ(lost.xWindow, 0x2a00007ul);

	// The window manager's answer to a move, or the server's report of one.
	SDL_zero(msg.msg.x11.event);
	msg.msg.x11.event.type = ConfigureNotify;
	msg.msg.x11.event.xconfigure.event = 0x2a00007;
	msg.msg.x11.event.xconfigure.window = 0x2a00009;
	EventResult configured = TranslateEvent(wm, unknown, Context());
	EXPECT_TRUE(configured.posts.empty());
	EXPECT_EQ(configured.change, WindowChange::kXWindowConfigured);
	EXPECT_EQ(configured.xWindow, 0x2a00009ul);

	msg.msg.x11.event.type = UnmapNotify;
	EXPECT_EQ(TranslateEvent(wm, unknown, Context()).change, WindowChange::kNone);
	wm.syswm.msg = nullptr;
	EXPECT_EQ(TranslateEvent(wm, unknown, Context()).change, WindowChange::kNone);
}

TEST(SdlEvents, EachEventNamesItsWindow)
{
	SDL_Event e;
	SDL_zero(e);
	const struct {
		uint32 type;
		uint32* id;
	} cases[] = {
		{SDL_WINDOWEVENT, &e.window.windowID}, {SDL_MOUSEBUTTONDOWN, &e.button.windowID},
		{SDL_MOUSEBUTTONUP, &e.button.windowID}, {SDL_MOUSEMOTION, &e.motion.windowID},
		{SDL_KEYDOWN, &e.key.windowID}, {SDL_KEYUP, &e.key.windowID},
		{SDL_MOUSEWHEEL, &e.wheel.windowID}, {SDL_TEXTINPUT, &e.text.windowID},
		{SDL_DROPFILE, &e.drop.windowID}, {SDL_DROPCOMPLETE, &e.drop.windowID},
	};
	for (const auto& c : cases) {
		SDL_zero(e);
		e.type = c.type;
		*c.id = 42;
		EXPECT_EQ(EventWindowId(e), 42u) << "event 0x" << std::hex << c.type;
	}
	SDL_zero(e);
	e.type = SDL_QUIT;
	EXPECT_EQ(EventWindowId(e), 0u);
}

}  // namespace
}  // namespace display
