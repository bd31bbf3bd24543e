// A rectangle (left, top, right, bottom) of 32-bit floats. Both edges belong to it, so
// (0, 0, 40, 30) covers 41 x 31 pixels; a rectangle with right < left or bottom < top is invalid
// and contains no point.
#pragma once

#include <Point.h>
#include <algorithm>

class BRect {
public:
	float left;
	float top;
	float right;
	float bottom;

	// Starts invalid (width and height -1), so it contains no point until it is set.
	constexpr BRect() : left(0), top(0), right(-1), bottom(-1) {}
	constexpr BRect(float l, float t, float r, float b) : left(l), top(t), right(r), bottom(b) {}
	constexpr BRect(BPoint leftTop, BPoint rightBottom)
		: left(leftTop.x), top(leftTop.y), right(rightBottom.x), bottom(rightBottom.y) {}

	void Set(float l, float t, float r, float b) { left = l; top = t; right = r; bottom = b; }

	constexpr BPoint LeftTop() const { return BPoint(left, top); }
	constexpr BPoint RightBottom() const { return BPoint(right, bottom); }
	constexpr BPoint LeftBottom() const { return BPoint(left, bottom); }
	constexpr BPoint RightTop() const { return BPoint(right, top); }

	void SetLeftTop(BPoint p) { left = p.x; top = p.y; }
	void SetRightBottom(BPoint p) { right = p.x; bottom = p.y; }

	// Negative values grow the rectangle. Insetting by more than half its size makes it invalid:
	// (0, 0, 10, 10) by 6 gives (6, 6, 4, 4).
	BRect& InsetBy(float dx, float dy) { left += dx; top += dy; right -= dx; bottom -= dy; return *this; }
	BRect& InsetBy(BPoint d) { return InsetBy(d.x, d.y); }
	BRect& OffsetBy(float dx, float dy) { left += dx; top += dy; right += dx; bottom += dy; return *this; }
	BRect& OffsetBy(BPoint d) { return OffsetBy(d.x, d.y); }
	// Moves by the distance from the present corner, so the size stays: (10, 10, 50, 40) to (0, 0)
	// gives (0, 0, 40, 30).
	BRect& OffsetTo(float x, float y) { return OffsetBy(x - left, y - top); }
	BRect& OffsetTo(BPoint p) { return OffsetTo(p.x, p.y); }

	BRect InsetByCopy(float dx, float dy) const { BRect r = *this; return r.InsetBy(dx, dy); }
	BRect OffsetByCopy(float dx, float dy) const { BRect r = *this; return r.OffsetBy(dx, dy); }
	BRect OffsetToCopy(float x, float y) const { BRect r = *this; return r.OffsetTo(x, y); }
	BRect OffsetToCopy(BPoint p) const { return OffsetToCopy(p.x, p.y); }

	constexpr bool IsValid() const { return left <= right && top <= bottom; }
	constexpr float Width() const { return right - left; }
	constexpr float Height() const { return bottom - top; }
	// The distance between the edges, cut toward zero, not the pixel count: 0 to 40 gives 40 but
	// covers 41 columns.
	constexpr int32 IntegerWidth() const { return (int32)(right - left); }
	constexpr int32 IntegerHeight() const { return (int32)(bottom - top); }

	constexpr bool Contains(BPoint p) const {
		return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom;
	}
	constexpr bool Contains(BRect r) const {
		return r.left >= left && r.right <= right && r.top >= top && r.bottom <= bottom;
	}
	// Touching edges count, since both belong to the rectangle: (0, 0, 10, 10) and (10, 0, 20, 10)
	// intersect in the column x = 10.
	constexpr bool Intersects(BRect r) const {
		return IsValid() && r.IsValid() && std::max(left, r.left) <= std::min(right, r.right)
			&& std::max(top, r.top) <= std::min(bottom, r.bottom);
	}

	// Intersection and union.
	constexpr BRect operator&(BRect r) const {
		// Rectangles that do not meet give an invalid result, so test IsValid(): (0, 0, 10, 10)
		// and (20, 0, 30, 10) give (20, 0, 10, 10).
		return BRect(std::max(left, r.left), std::max(top, r.top), std::min(right, r.right),
			std::min(bottom, r.bottom));
	}
	constexpr BRect operator|(BRect r) const {
		// Takes the outermost edges without testing validity, so a default rectangle still adds
		// its corner: with (5, 5, 10, 10) it gives (0, 0, 10, 10).
		return BRect(std::min(left, r.left), std::min(top, r.top), std::max(right, r.right),
			std::max(bottom, r.bottom));
	}
	constexpr bool operator==(BRect r) const {
		return left == r.left && top == r.top && right == r.right && bottom == r.bottom;
	}
	constexpr bool operator!=(BRect r) const { return !(*this == r); }

	void PrintToStream() const;
};

inline void BPoint::ConstrainTo(BRect r)
{
	// Moves each coordinate to the nearest edge: (50, -5) in (0, 0, 40, 30) becomes (40, 0). In an
	// invalid rectangle left and top win, because max is applied last.
	x = std::max(r.left, std::min(x, r.right));
	y = std::max(r.top, std::min(y, r.bottom));
}
