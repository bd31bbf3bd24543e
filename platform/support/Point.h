// A point in view or screen coordinates (32-bit floats, y grows downward).
#pragma once

#include <SupportDefs.h>

// Declared only, because Rect.h includes this header. ConstrainTo is defined inline there, so code
// that calls it must include Rect.h.
class BRect;

class BPoint {
public:
	float x;
	float y;

	constexpr BPoint() : x(0), y(0) {}
	constexpr BPoint(float px, float py) : x(px), y(py) {}

	void Set(float px, float py) { x = px; y = py; }
	void ConstrainTo(BRect rect);
	void PrintToStream() const;

	constexpr BPoint operator+(const BPoint& o) const { return BPoint(x + o.x, y + o.y); }
	constexpr BPoint operator-(const BPoint& o) const { return BPoint(x - o.x, y - o.y); }
	constexpr BPoint operator-() const { return BPoint(-x, -y); }
	BPoint& operator+=(const BPoint& o) { x += o.x; y += o.y; return *this; }
	BPoint& operator-=(const BPoint& o) { x -= o.x; y -= o.y; return *this; }
	// Compares exactly, with no tolerance: coordinates that reach the same place by different
	// float arithmetic may differ.
	constexpr bool operator==(const BPoint& o) const { return x == o.x && y == o.y; }
	constexpr bool operator!=(const BPoint& o) const { return !(*this == o); }
};

extern const BPoint B_ORIGIN;
