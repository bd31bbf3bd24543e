// Colours, patterns and drawing modes of the interface kit.
#pragma once

#include <SupportDefs.h>

// A colour as (red, green, blue, alpha). The alpha byte is carried along but ignored by drawing:
// windows are opaque.
struct rgb_color {
	uint8 red;
	uint8 green;
	uint8 blue;
	uint8 alpha;

	constexpr bool operator==(const rgb_color& o) const {
		return red == o.red && green == o.green && blue == o.blue && alpha == o.alpha;
	}
	constexpr bool operator!=(const rgb_color& o) const { return !(*this == o); }
};

constexpr rgb_color make_color(uint8 red, uint8 green, uint8 blue, uint8 alpha = 0)
{
	return rgb_color{red, green, blue, alpha};
}

// A view whose view colour is this one is not erased before it draws.
constexpr rgb_color B_TRANSPARENT_COLOR = {0x77, 0x74, 0x77, 0x00};
#define B_TRANSPARENT_32_BIT B_TRANSPARENT_COLOR

// An 8 x 8 bit pattern: a set bit takes the high colour, a clear bit the low colour.
struct pattern {
	uint8 data[8];
};

constexpr pattern B_SOLID_HIGH = {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}};
constexpr pattern B_SOLID_LOW = {{0, 0, 0, 0, 0, 0, 0, 0}};
constexpr pattern B_MIXED_COLORS = {{0xaa, 0x55, 0xaa, 0x55, 0xaa, 0x55, 0xaa, 0x55}};

// How a drawn colour combines with the pixel below.
enum drawing_mode {
	B_OP_COPY,      // the pattern's colour replaces the pixel
	B_OP_OVER,      // like copy, but low-colour bits of the pattern leave the pixel alone
	B_OP_ERASE,     // high-colour bits paint the low colour
	B_OP_INVERT,    // high-colour bits invert the pixel
	B_OP_ADD,       // component-wise sum, capped at 255
	B_OP_SUBTRACT,  // component-wise difference, floored at 0
	B_OP_BLEND,     // component-wise average
	B_OP_MIN,       // component-wise minimum
	B_OP_MAX,       // component-wise maximum
	B_OP_SELECT,    // treated as copy
	B_OP_ALPHA,     // treated as copy (no alpha blending of shapes)
};

enum color_space {
	B_NO_COLOR_SPACE = 0,
	B_RGB32 = 0x0008,
	B_RGBA32 = 0x2008,
};
