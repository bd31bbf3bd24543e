// How much larger than its framebuffer every window appears on screen. The kit draws at its
// own sizes; the SDL back end enlarges each presented frame by a whole-number factor with
// nearest-neighbour pixels and divides pointer and window positions by it, so frames, settings
// and every pixel rule stay in the kit's units.
#pragma once

#include <FrameDamage.h>

#include <SupportDefs.h>

struct SDL_Surface;

namespace display {

// Main thread, once SDL's video is up: KLAPO_SCALE (1 to 4) when set, else 2 on a screen of
// 144 dpi or more once rounded (Xft.dpi, else the screen's physical size), else 1.
int32 ChooseScreenScale();

// The rule itself: `setting` is KLAPO_SCALE (null when unset), `dpi` the screen's (0: unknown).
// A setting outside 1 to 4 is reported on standard output and ignored.
int32 ScaleFor(const char* setting, double dpi);
// The dpi as desktops count it: within 2 dpi of a multiple of 24 (a quarter of 96: 120, 144,
// 168, 192 ...) it is that multiple, else as it is; 0 (unknown) for anything not above 0.
double RoundedDpi(double dpi);
// Xft.dpi from an X resource string, or 0 when it holds none.
double XftDpi(const char* resources);

// Screen pixels to kit units, rounding toward minus infinity (positions left of a window too).
inline int32 Unscale(int32 pixels, int32 scale)
{
	return pixels >= 0 ? pixels / scale : -((-pixels + scale - 1) / scale);
}

// Copies a frame of 32-bit RGB pixels (width x height, `pitch` bytes a row) into the surface,
// each pixel as a scale x scale block; only the part that fits the surface.
void CopyScaled(const uint32* pixels, int32 width, int32 height, int32 pitch, int32 scale,
	SDL_Surface* surface);
// The same for the pixels of one rectangle of the frame (both edges inside) alone.
void CopyScaledRect(const uint32* pixels, int32 width, int32 height, int32 pitch, int32 scale,
	DamageRect rect, SDL_Surface* surface);

}  // namespace display
