// Where a window's framebuffer changed since it was last presented: a few rectangles of pixels
// (both edges inside), merged into one another when there would be more, so that presenting
// copies and converts only what changed. Under the window's lock, or the back end's.
//
// Rectangles that lie close together are joined when the pixels their union adds are few
// (kJoinSlack): every rectangle costs the present a request to the X server of its own, and a
// few hundred pixels copied for nothing cost less. The playhead's old and new columns in the
// eight stacked tracks become one narrow rectangle instead of sixteen.
#pragma once

#include <SupportDefs.h>

#include <algorithm>

namespace display {

struct DamageRect {
	int32 left, top, right, bottom;

	int64 Area() const { return (int64)(right - left + 1) * (bottom - top + 1); }
	bool Contains(const DamageRect& other) const
	{
		return left <= other.left && top <= other.top && right >= other.right
			&& bottom >= other.bottom;
	}
	DamageRect Union(const DamageRect& other) const
	{
		return {std::min(left, other.left), std::min(top, other.top),
			std::max(right, other.right), std::max(bottom, other.bottom)};
	}
};

class FrameDamage {
public:
	static constexpr int32 kMaxRects = 16;
	static constexpr int64 kJoinSlack = 512;

	// A rectangle already inside the framebuffer; an empty one is ignored.
	void Add(DamageRect rect)
	{
		if (rect.left > rect.right || rect.top > rect.bottom)
			return;
		for (int32 i = 0; i < fCount; i++) {
			if (fRects[i].Contains(rect))
				return;
		}
		int32 kept = 0;
		for (int32 i = 0; i < fCount; i++) {
			if (!rect.Contains(fRects[i]))
				fRects[kept++] = fRects[i];
		}
		fCount = kept;
		for (int32 i = 0; i < fCount; i++) {
			const DamageRect joined = fRects[i].Union(rect);
			if (joined.Area() <= fRects[i].Area() + rect.Area() + kJoinSlack) {
				fRects[i] = fRects[--fCount];
				Add(joined);
				return;
			}
		}
		if (fCount < kMaxRects) {
			fRects[fCount++] = rect;
			return;
		}
		// Full: the new area joins the rectangle it grows least.
		int32 best = 0;
		int64 bestGrowth = INT64_MAX;
		for (int32 i = 0; i < fCount; i++) {
			int64 growth = fRects[i].Union(rect).Area() - fRects[i].Area();
			if (growth < bestGrowth) {
				bestGrowth = growth;
				best = i;
			}
		}
		DamageRect merged = fRects[best].Union(rect);
		fRects[best] = fRects[--fCount];
		Add(merged);
	}

	void Add(const FrameDamage& other)
	{
		for (int32 i = 0; i < other.fCount; i++)
			Add(other.fRects[i]);
	}

	void AddAll(int32 width, int32 height) { Add(DamageRect{0, 0, width - 1, height - 1}); }

	// The rectangles clipped to a framebuffer of the given size.
	void ClipTo(int32 width, int32 height)
	{
		int32 kept = 0;
		for (int32 i = 0; i < fCount; i++) {
			DamageRect r = fRects[i];
			r.left = std::max(r.left, 0);
			r.top = std::max(r.top, 0);
			r.right = std::min(r.right, width - 1);
			r.bottom = std::min(r.bottom, height - 1);
			if (r.left <= r.right && r.top <= r.bottom)
				fRects[kept++] = r;
		}
		fCount = kept;
	}

	bool Empty() const { return fCount == 0; }
	int32 Count() const { return fCount; }
	const DamageRect& operator[](int32 i) const { return fRects[i]; }
	void Clear() { fCount = 0; }

private:
	DamageRect fRects[kMaxRects];
	int32 fCount = 0;
};

}  // namespace display
