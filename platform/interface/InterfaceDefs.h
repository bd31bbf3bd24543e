// Constants of the interface kit: key codes, modifier bits, resizing modes, view and window flags,
// mouse event masks, and modifiers().
#pragma once

#include <GraphicsDefs.h>
#include <SupportDefs.h>

// Key codes as they reach KeyDown(bytes, numBytes); printable keys arrive as the UTF-8 text the
// keyboard layout types.
enum {
	B_BACKSPACE = 0x08,
	B_RETURN = 0x0a,
	B_ENTER = 0x0a,
	B_SPACE = 0x20,
	B_TAB = 0x09,
	B_ESCAPE = 0x1b,
	B_LEFT_ARROW = 0x1c,
	B_RIGHT_ARROW = 0x1d,
	B_UP_ARROW = 0x1e,
	B_DOWN_ARROW = 0x1f,
	B_INSERT = 0x05,
	B_DELETE = 0x7f,
	B_HOME = 0x01,
	B_END = 0x04,
	B_PAGE_UP = 0x0b,
	B_PAGE_DOWN = 0x0c,
	B_FUNCTION_KEY = 0x10,
};

// The "key" field of a B_FUNCTION_KEY press: F1 to F12 are B_F1_KEY to B_F1_KEY + 11.
enum {
	B_F1_KEY = 0x02,
};

// Modifier bits. On Linux the Ctrl key sets both B_COMMAND_KEY and B_CONTROL_KEY.
enum {
	B_SHIFT_KEY = 0x1,
	B_COMMAND_KEY = 0x2,
	B_CONTROL_KEY = 0x4,
	B_CAPS_LOCK = 0x10,
	B_OPTION_KEY = 0x40,
	B_MENU_KEY = 0x80,
};

// The modifier keys held now. While a window thread handles an input event, the modifiers that
// came with that event. Any thread.
uint32 modifiers();

// Main thread, before the first window. A program started with KLAPO_DISPLAY naming no display
// back end prints the names there are and ends with status 2.
void check_display_choice();

// true once it is known that there is no display to show windows on (the application is then
// asked to quit); false while there is one, and before the first window has looked. Any thread.
bool display_missing();

// Mouse buttons ("buttons" field of mouse messages).
enum {
	B_PRIMARY_MOUSE_BUTTON = 0x01,
	B_SECONDARY_MOUSE_BUTTON = 0x02,
	B_TERTIARY_MOUSE_BUTTON = 0x04,
};

// Transit codes passed to MouseMoved.
enum {
	B_ENTERED_VIEW = 0,
	B_INSIDE_VIEW = 1,
	B_EXITED_VIEW = 2,
	B_OUTSIDE_VIEW = 3,
};

// Resizing modes: each nibble says which edge of the parent an edge of the view follows when
// the parent is resized (left, top, right, bottom nibbles from high to low). A nibble that names
// no sensible parent edge keeps that view edge where it is.
enum {
	_VIEW_TOP_ = 1,
	_VIEW_LEFT_ = 2,
	_VIEW_BOTTOM_ = 3,
	_VIEW_RIGHT_ = 4,
	_VIEW_CENTER_ = 5,
};
constexpr uint32 _rule_(uint32 l, uint32 t, uint32 r, uint32 b)
{
	return (l << 12) | (t << 8) | (r << 4) | b;
}
enum : uint32 {
	B_FOLLOW_NONE = 0,
	B_FOLLOW_LEFT = _rule_(_VIEW_LEFT_, 0, _VIEW_LEFT_, 0),
	B_FOLLOW_RIGHT = _rule_(_VIEW_RIGHT_, 0, _VIEW_RIGHT_, 0),
	B_FOLLOW_LEFT_RIGHT = _rule_(_VIEW_LEFT_, 0, _VIEW_RIGHT_, 0),
	B_FOLLOW_H_CENTER = _rule_(_VIEW_CENTER_, 0, _VIEW_CENTER_, 0),
	B_FOLLOW_TOP = _rule_(0, _VIEW_TOP_, 0, _VIEW_TOP_),
	B_FOLLOW_BOTTOM = _rule_(0, _VIEW_BOTTOM_, 0, _VIEW_BOTTOM_),
	B_FOLLOW_TOP_BOTTOM = _rule_(0, _VIEW_TOP_, 0, _VIEW_BOTTOM_),
	B_FOLLOW_V_CENTER = _rule_(0, _VIEW_CENTER_, 0, _VIEW_CENTER_),
	B_FOLLOW_ALL_SIDES = _rule_(_VIEW_LEFT_, _VIEW_TOP_, _VIEW_RIGHT_, _VIEW_BOTTOM_),
	B_FOLLOW_ALL = B_FOLLOW_ALL_SIDES,
};

// View flags.
enum : uint32 {
	B_FULL_UPDATE_ON_RESIZE = 0x80000000u,
	B_WILL_DRAW = 0x20000000u,      // Draw() is called on updates
	B_PULSE_NEEDED = 0x10000000u,   // accepted, no pulse is sent
	B_NAVIGABLE_JUMP = 0x08000000u,
	B_FRAME_EVENTS = 0x04000000u,   // FrameMoved / FrameResized are called
	B_NAVIGABLE = 0x02000000u,
	B_SUBPIXEL_PRECISE = 0x01000000u,
	B_DRAW_ON_CHILDREN = 0x00800000u,
	B_INPUT_METHOD_AWARE = 0x00400000u,
};

// Mouse event masks (SetMouseEventMask) and their options.
enum {
	B_POINTER_EVENTS = 0x00000001,
	B_KEYBOARD_EVENTS = 0x00000002,
};
enum {
	B_LOCK_WINDOW_FOCUS = 0x00000001,
	B_SUSPEND_VIEW_FOCUS = 0x00000002,
	B_NO_POINTER_HISTORY = 0x00000004,
	B_FULL_POINTER_HISTORY = 0x00000008,
};

// Window types.
enum window_type {
	B_UNTYPED_WINDOW = 0,
	B_TITLED_WINDOW = 1,
	B_MODAL_WINDOW = 3,
	B_DOCUMENT_WINDOW = 11,
	B_BORDERED_WINDOW = 20,
	B_FLOATING_WINDOW = 21,
};

// Window flags.
enum : uint32 {
	B_NOT_MOVABLE = 0x00000001,
	B_NOT_CLOSABLE = 0x00000020,
	B_NOT_ZOOMABLE = 0x00000040,
	B_NOT_MINIMIZABLE = 0x00004000,
	B_NOT_RESIZABLE = 0x00000002,
	B_NOT_H_RESIZABLE = 0x00000004,
	B_NOT_V_RESIZABLE = 0x00000008,
	B_AVOID_FRONT = 0x00000080,
	B_AVOID_FOCUS = 0x00002000,
	B_WILL_ACCEPT_FIRST_CLICK = 0x00000010,
	B_OUTLINE_RESIZE = 0x00001000,
	B_NO_WORKSPACE_ACTIVATION = 0x00000100,
	B_NOT_ANCHORED_ON_ACTIVATE = 0x00020000,
	B_ASYNCHRONOUS_CONTROLS = 0x00080000,
	B_QUIT_ON_WINDOW_CLOSE = 0x00100000,
};

enum : uint32 {
	B_CURRENT_WORKSPACE = 0,
	B_ALL_WORKSPACES = 0xffffffffu,
};

enum orientation {
	B_HORIZONTAL,
	B_VERTICAL,
};

enum border_style {
	B_PLAIN_BORDER,
	B_FANCY_BORDER,
	B_NO_BORDER,
};

// Colours of the user interface, for views that want the system look.
enum color_which {
	B_PANEL_BACKGROUND_COLOR = 1,
	B_PANEL_TEXT_COLOR = 10,
	B_CONTROL_BACKGROUND_COLOR = 5,
	B_CONTROL_TEXT_COLOR = 14,
	B_CONTROL_HIGHLIGHT_COLOR = 15,
	B_KEYBOARD_NAVIGATION_COLOR = 6,
};
// Any thread.
rgb_color ui_color(color_which which);
