// Message codes that the platform itself sends or understands.
#pragma once

#include <SupportDefs.h>

enum : uint32 {
	B_QUIT_REQUESTED = four_char_code("_QRQ"),
	B_READY_TO_RUN = four_char_code("_RTR"),
	B_REFS_RECEIVED = four_char_code("_RRC"),
	B_SAVE_REQUESTED = four_char_code("_SVR"),
	B_ABOUT_REQUESTED = four_char_code("_ABR"),
	B_SIMPLE_DATA = four_char_code("DATA"),
	B_COPY = four_char_code("COPY"),
	B_PASTE = four_char_code("PSTE"),
	B_CUT = four_char_code("CCUT"),
	B_SELECT_ALL = four_char_code("SALL"),
	B_KEY_DOWN = four_char_code("_KYD"),
	B_KEY_UP = four_char_code("_KYU"),
	B_MOUSE_DOWN = four_char_code("_MDN"),
	B_MOUSE_UP = four_char_code("_MUP"),
	B_MOUSE_MOVED = four_char_code("_MMV"),
	B_MOUSE_WHEEL_CHANGED = four_char_code("_MWC"),
	B_WINDOW_ACTIVATED = four_char_code("_ACT"),
	B_WINDOW_RESIZED = four_char_code("_WRS"),
	B_WINDOW_MOVED = four_char_code("_WMV"),
	B_VALUE_CHANGED = four_char_code("_VCH"),
	B_PULSE = four_char_code("_PUL"),
	B_NO_REPLY = four_char_code("_NRP"),
	B_REPLY = four_char_code("_RPY"),
	B_CANCEL = four_char_code("_CNC"),
};
