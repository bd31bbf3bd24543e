/*
 * Picks the whole-number factor by which windows are enlarged, and copies frames into SDL surfaces
 * at that factor. A setting from the environment is tried first; without one, the screen's dpi is
 * read from X or SDL, snapped to a desktop step and compared with a threshold. Unknown dpi travels
 * through these steps as 0 and ends as scale 1. The copying keeps no state: it clips the rectangle
 * to frame and surface, then converts and repeats pixels.
 */
#include "display/sdl/ScreenScale.h"

#include <SDL.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace display {

namespace {

constexpr int32 kMaxScale = 4;
// Desktops offer scales in quarters of 96 dpi (100 %, 125 %, 150 % ...) and count a screen
// within 2 dpi of a step as that step: a size known only to the millimetre or centimetre
// (2560 pixels over 452 mm is 143.86 dpi) is no reason to miss it.
constexpr double kDpiStep = 24;
constexpr double kDpiSlack = 2;
// From 150 % up every window is doubled.
constexpr double kHighDpi = 144;

// The X screen's Xft.dpi, else its physical size; 0 when neither is known.
double X11Dpi()
{
	Display* display = XOpenDisplay(nullptr);
	if (display == nullptr)
		return 0;
	// The resource string belongs to the connection, so it is parsed before XCloseDisplay.
	double dpi = XftDpi(XResourceManagerString(display));
	const int screen = DefaultScreen(display);
	const int millimetres = DisplayWidthMM(display, screen);
	if (dpi <= 0 && millimetres > 0)
		dpi = DisplayWidth(display, screen) * 25.4 / millimetres;
	XCloseDisplay(display);
	return dpi;
}

}  // namespace

double XftDpi(const char* resources)
{
	if (resources == nullptr)
		return 0;
	// Only the start of a line matches, and the first match decides, even when its value reads as
	// 0.
	for (const char* line = resources; line != nullptr && *line != '\0';) {
		if (strncmp(line, "Xft.dpi:", 8) == 0)
			return std::max(0.0, atof(line + 8));
		line = strchr(line, '\n');
		if (line != nullptr)
			line++;
	}
	return 0;
}

double RoundedDpi(double dpi)
{
	// Written as a negation so that NaN also counts as unknown.
	if (!(dpi > 0))
		return 0;
	// 143.86 / 24 rounds to 6, giving 144, which is 0.14 away and is taken; 141 also rounds to 144
	// but is 3 away, so it stays 141.
	const double step = std::round(dpi / kDpiStep) * kDpiStep;
	return std::fabs(dpi - step) <= kDpiSlack ? step : dpi;
}

int32 ScaleFor(const char* setting, double dpi)
{
	if (setting != nullptr && *setting != '\0') {
		char* end = nullptr;
		const long value = strtol(setting, &end, 10);
		// Trailing text such as "2x" is refused, and the range is checked before the cast narrows
		// the value.
		if (*end == '\0' && value >= 1 && value <= kMaxScale)
			return (int32)value;
		printf("KLAPO_SCALE must be a whole number from 1 to %d; \"%s\" ignored.\n",
			(int)kMaxScale, setting);
	}
	return RoundedDpi(dpi) >= kHighDpi ? 2 : 1;
}

int32 ChooseScreenScale()
{
	const char* setting = getenv("KLAPO_SCALE");
	if (setting != nullptr && *setting != '\0')
		return ScaleFor(setting, 0);
	const char* driver = SDL_GetCurrentVideoDriver();
	double dpi = 0;
	if (driver != nullptr && strcmp(driver, "x11") == 0) {
		dpi = X11Dpi();
	} else {
		float diagonal = 0, horizontal = 0;
		if (SDL_GetDisplayDPI(0, &diagonal, &horizontal, nullptr) == 0)
			dpi = horizontal;
	}
	return ScaleFor(nullptr, dpi);
}

void CopyScaled(const uint32* pixels, int32 width, int32 height, int32 pitch, int32 scale,
	SDL_Surface* surface)
{
	CopyScaledRect(pixels, width, height, pitch, scale, DamageRect{0, 0, width - 1, height - 1},
		surface);
}

void CopyScaledRect(const uint32* pixels, int32 width, int32 height, int32 pitch, int32 scale,
	DamageRect rect, SDL_Surface* surface)
{
	// Only whole blocks count: a surface 1001 pixels wide at scale 2 takes 500 columns.
	width = std::min(width, surface->w / scale);
	height = std::min(height, surface->h / scale);
	const int32 left = std::max(rect.left, 0), top = std::max(rect.top, 0);
	const int32 right = std::min(rect.right, width - 1), bottom = std::min(rect.bottom, height - 1);
	if (left > right || top > bottom)
		return;
	const int32 columns = right - left + 1, rows = bottom - top + 1;
	const uint32 format = surface->format->format;
	const int bytes = surface->format->BytesPerPixel;
	const uint8* from = reinterpret_cast<const uint8*>(pixels) + (size_t)top * pitch
		+ (size_t)left * 4;
	uint8* to = static_cast<uint8*>(surface->pixels) + (size_t)top * scale * surface->pitch
		+ (size_t)left * scale * bytes;
	if (scale == 1) {
		SDL_ConvertPixels(columns, rows, SDL_PIXELFORMAT_RGB888, from, pitch, format, to,
			surface->pitch);
		return;
	}
	std::vector<uint8> row((size_t)columns * bytes);
	for (int32 y = 0; y < rows; y++) {
		SDL_ConvertPixels(columns, 1, SDL_PIXELFORMAT_RGB888, from + (size_t)y * pitch, pitch,
			format, row.data(), columns * bytes);
		uint8* first = to + (size_t)y * scale * surface->pitch;
		for (int32 x = 0; x < columns; x++) {
			for (int32 k = 0; k < scale; k++)
				memcpy(first + ((size_t)x * scale + k) * bytes, row.data() + (size_t)x * bytes,
					bytes);
		}
		for (int32 k = 1; k < scale; k++)
			memcpy(first + (size_t)k * surface->pitch, first, (size_t)columns * scale * bytes);
	}
}

}  // namespace display
