// Kit-private: writes shapes into a 0x00RRGGBB pixel buffer with a drawing mode and a pattern,
// clipped to an inclusive pixel rectangle. Window thread.
#pragma once

#include <GraphicsDefs.h>
#include <SupportDefs.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace painter {

inline uint32 Pack(rgb_color c)
{
	return ((uint32)c.red << 16) | ((uint32)c.green << 8) | c.blue;
}

inline rgb_color Unpack(uint32 p)
{
	return make_color((p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff, 255);
}

// Pixel (x, y) is the integer point; coordinates in between round to the nearest pixel
// (floor(v + 0.5) without a call into libm: this runs for every coordinate drawn).
// Coordinates beyond +-kFar pixels (and NaN) are pinned there: far off every surface, and
// still safe to add an origin to.
constexpr int32 kFar = 1 << 28;

// The largest side, in pixels, of a window's or an offscreen view's buffer: a corrupt frame
// must not ask for gigabytes.
constexpr int32 kMaxSurfaceSide = 8192;

inline int32 ToPixel(float v)
{
	if (!(v > (float)-kFar))
		return -kFar;
	if (v > (float)kFar)
		return kFar;
	// Shifted positive, truncation is floor; a double holds v + 0.5 + 2^29 exactly.
	return (int32)((double)v + (0.5 + 2.0 * kFar)) - 2 * kFar;
}

// n pixels of one colour from p, with wide stores where the compiler would not make them.
inline void FillPixels(uint32* p, size_t n, uint32 color)
{
#if defined(__SSE2__)
	while (n > 0 && ((uintptr_t)p & 15) != 0) {
		*p++ = color;
		n--;
	}
	__m128i v = _mm_set1_epi32((int)color);
	for (; n >= 8; n -= 8, p += 8) {
		_mm_store_si128((__m128i*)p, v);
		_mm_store_si128((__m128i*)(p + 4), v);
	}
#endif
	while (n-- > 0)
		*p++ = color;
}

struct Clip {
	int32 left, top, right, bottom;  // inclusive
	bool Empty() const { return left > right || top > bottom; }
};

// Combines one source pixel with the pixel below.
inline uint32 Combine(uint32 dst, uint32 src, drawing_mode mode, bool high, uint32 low)
{
	switch (mode) {
		case B_OP_OVER:
			return high ? src : dst;
		case B_OP_ERASE:
			return high ? low : dst;
		case B_OP_INVERT:
			return high ? (~dst & 0xffffff) : dst;
		case B_OP_ADD: {
			uint32 r = std::min<uint32>(255, ((dst >> 16) & 0xff) + ((src >> 16) & 0xff));
			uint32 g = std::min<uint32>(255, ((dst >> 8) & 0xff) + ((src >> 8) & 0xff));
			uint32 b = std::min<uint32>(255, (dst & 0xff) + (src & 0xff));
			return (r << 16) | (g << 8) | b;
		}
		case B_OP_SUBTRACT: {
			int32 r = std::max<int32>(0, (int32)((dst >> 16) & 0xff) - (int32)((src >> 16) & 0xff));
			int32 g = std::max<int32>(0, (int32)((dst >> 8) & 0xff) - (int32)((src >> 8) & 0xff));
			int32 b = std::max<int32>(0, (int32)(dst & 0xff) - (int32)(src & 0xff));
			return ((uint32)r << 16) | ((uint32)g << 8) | (uint32)b;
		}
		case B_OP_BLEND:
			return (((dst & 0xfefefe) >> 1) + ((src & 0xfefefe) >> 1))
				+ (dst & src & 0x010101);
		case B_OP_MIN:
			return (std::min(dst & 0xff0000, src & 0xff0000)) | (std::min(dst & 0xff00, src & 0xff00))
				| (std::min(dst & 0xff, src & 0xff));
		case B_OP_MAX:
			return (std::max(dst & 0xff0000, src & 0xff0000)) | (std::max(dst & 0xff00, src & 0xff00))
				| (std::max(dst & 0xff, src & 0xff));
		default:
			return src;
	}
}

class Painter {
public:
	Painter(uint32* pixels, int32 stride, Clip clip, rgb_color high, rgb_color low,
		drawing_mode mode, const pattern& pat)
		: fPixels(pixels), fStride(stride), fClip(clip), fHigh(Pack(high)), fLow(Pack(low)),
		  fMode(mode), fPattern(pat)
	{
		uint8 all = 0xff, none = 0;
		for (uint8 b : pat.data) {
			all &= b;
			none |= b;
		}
		fSolidHigh = all == 0xff;
		fSolidLow = none == 0;
	}

	const Clip& GetClip() const { return fClip; }
	// The pixels written so far lie inside this (empty while none were).
	const Clip& Touched() const { return fTouched; }

	void Pixel(int32 x, int32 y)
	{
		if (x < fClip.left || x > fClip.right || y < fClip.top || y > fClip.bottom)
			return;
		Touch(x, y, x, y);
		Put(fPixels + (size_t)y * fStride + x, x, y);
	}

	// Pixels x0..x1 of row y.
	void Span(int32 y, int32 x0, int32 x1)
	{
		if (y < fClip.top || y > fClip.bottom)
			return;
		x0 = std::max(x0, fClip.left);
		x1 = std::min(x1, fClip.right);
		if (x0 > x1)
			return;
		Touch(x0, y, x1, y);
		uint32* p = fPixels + (size_t)y * fStride;
		if (fMode == B_OP_COPY && (fSolidHigh || fSolidLow)) {
			FillPixels(p + x0, (size_t)(x1 - x0 + 1), fSolidHigh ? fHigh : fLow);
			return;
		}
		for (int32 x = x0; x <= x1; x++)
			Put(p + x, x, y);
	}

	// Pixels y0..y1 of column x.
	void Column(int32 x, int32 y0, int32 y1)
	{
		if (x < fClip.left || x > fClip.right)
			return;
		y0 = std::max(y0, fClip.top);
		y1 = std::min(y1, fClip.bottom);
		if (y0 > y1)
			return;
		Touch(x, y0, x, y1);
		uint32* p = fPixels + (size_t)y0 * fStride + x;
		if (fMode == B_OP_COPY && (fSolidHigh || fSolidLow)) {
			uint32 c = fSolidHigh ? fHigh : fLow;
			for (int32 y = y0; y <= y1; y++, p += fStride)
				*p = c;
			return;
		}
		for (int32 y = y0; y <= y1; y++, p += fStride)
			Put(p, x, y);
	}

	void Line(int32 x0, int32 y0, int32 x1, int32 y1)
	{
		if (x0 == x1) {
			Column(x0, std::min(y0, y1), std::max(y0, y1));
			return;
		}
		if (y0 == y1) {
			Span(y0, std::min(x0, x1), std::max(x0, x1));
			return;
		}
		// A line reaching far outside the clip is cut to it first (Liang-Barsky), so absurd
		// coordinates cost no more than the visible part. Lines near the clip are walked whole,
		// which keeps their pixels exactly where an unclipped walk puts them.
		const int32 margin = 4096;
		if (std::min(x0, x1) < fClip.left - margin || std::max(x0, x1) > fClip.right + margin
			|| std::min(y0, y1) < fClip.top - margin || std::max(y0, y1) > fClip.bottom + margin) {
			double t0 = 0, t1 = 1;
			double dxd = (double)x1 - x0, dyd = (double)y1 - y0;
			auto edge = [&](double p, double q) {
				if (p == 0)
					return q >= 0;
				double r = q / p;
				if (p < 0) {
					if (r > t1)
						return false;
					t0 = std::max(t0, r);
				} else {
					if (r < t0)
						return false;
					t1 = std::min(t1, r);
				}
				return true;
			};
			if (!edge(-dxd, x0 - (double)fClip.left) || !edge(dxd, (double)fClip.right - x0)
				|| !edge(-dyd, y0 - (double)fClip.top) || !edge(dyd, (double)fClip.bottom - y0))
				return;
			int32 nx0 = (int32)std::lround(x0 + t0 * dxd), ny0 = (int32)std::lround(y0 + t0 * dyd);
			int32 nx1 = (int32)std::lround(x0 + t1 * dxd), ny1 = (int32)std::lround(y0 + t1 * dyd);
			x0 = nx0;
			y0 = ny0;
			x1 = nx1;
			y1 = ny1;
		}
		int32 dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
		int32 dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
		int32 err = dx + dy;
		for (;;) {
			Pixel(x0, y0);
			if (x0 == x1 && y0 == y1)
				break;
			int32 e2 = 2 * err;
			if (e2 >= dy) {
				err += dy;
				x0 += sx;
			}
			if (e2 <= dx) {
				err += dx;
				y0 += sy;
			}
		}
	}

	// Grey-scale coverage (0..255) of the high colour. B_OP_COPY blends it against the low
	// colour, so drawing the same text twice leaves the same pixels; B_OP_ADD adds it; every
	// other mode blends it over the pixel below.
	void Coverage(int32 x, int32 y, uint8 alpha)
	{
		if (alpha == 0 || x < fClip.left || x > fClip.right || y < fClip.top || y > fClip.bottom)
			return;
		Touch(x, y, x, y);
		uint32* p = fPixels + (size_t)y * fStride + x;
		uint32 d = fMode == B_OP_COPY ? fLow : *p;
		uint32 out = 0;
		for (int shift = 16; shift >= 0; shift -= 8) {
			int32 dc = (d >> shift) & 0xff;
			int32 sc = (fHigh >> shift) & 0xff;
			int32 v;
			if (fMode == B_OP_ADD)
				v = std::min(255, dc + (sc * alpha + 127) / 255);
			else
				v = dc + ((sc - dc) * alpha + (sc >= dc ? 127 : -127)) / 255;
			out |= (uint32)v << shift;
		}
		*p = out;
	}

private:
	void Touch(int32 left, int32 top, int32 right, int32 bottom)
	{
		fTouched.left = std::min(fTouched.left, left);
		fTouched.top = std::min(fTouched.top, top);
		fTouched.right = std::max(fTouched.right, right);
		fTouched.bottom = std::max(fTouched.bottom, bottom);
	}

	void Put(uint32* p, int32 x, int32 y)
	{
		bool high = fSolidHigh || (!fSolidLow
			&& (fPattern.data[y & 7] & (0x80 >> (x & 7))) != 0);
		*p = Combine(*p, high ? fHigh : fLow, fMode, high, fLow);
	}

	uint32* fPixels;
	int32 fStride;
	Clip fClip;
	uint32 fHigh;
	uint32 fLow;
	drawing_mode fMode;
	pattern fPattern;
	bool fSolidHigh;
	bool fSolidLow;
	Clip fTouched{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
};

}  // namespace painter
