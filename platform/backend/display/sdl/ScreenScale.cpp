#include "display/sdl/ScreenScale.h"

#include <SDL.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace display {

namespace {

constexpr int32 kMaxScale = 4;
constexpr double kHighDpi = 144;

// The X screen's Xft.dpi, else its physical size; 0 when neither is known.
double X11Dpi()
{
	Display* display = XOpenDisplay(nullptr);
	if (display == nullptr)
		return 0;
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
	for (const char* line = resources; line != nullptr && *line != '\0';) {
		if (strncmp(line, "Xft.dpi:", 8) == 0)
			return std::max(0.0, atof(line + 8));
		line = strchr(line, '\n');
		if (line != nullptr)
			line++;
	}
	return 0;
}

int32 ScaleFor(const char* setting, double dpi)
{
	if (setting != nullptr && *setting != '\0') {
		char* end = nullptr;
		const long value = strtol(setting, &end, 10);
		if (*end == '\0' && value >= 1 && value <= kMaxScale)
			return (int32)value;
		printf("KLAPO_SCALE must be a whole number from 1 to %d; \"%s\" ignored.\n",
			(int)kMaxScale, setting);
	}
	return dpi >= kHighDpi ? 2 : 1;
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
	width = std::min(width, surface->w / scale);
	height = std::min(height, surface->h / scale);
	if (width <= 0 || height <= 0)
		return;
	const uint32 format = surface->format->format;
	if (scale == 1) {
		SDL_ConvertPixels(width, height, SDL_PIXELFORMAT_RGB888, pixels, pitch, format,
			surface->pixels, surface->pitch);
		return;
	}
	const int bytes = surface->format->BytesPerPixel;
	std::vector<uint8> row((size_t)width * bytes);
	for (int32 y = 0; y < height; y++) {
		SDL_ConvertPixels(width, 1, SDL_PIXELFORMAT_RGB888,
			reinterpret_cast<const uint8*>(pixels) + (size_t)y * pitch, pitch, format, row.data(),
			width * bytes);
		uint8* first = static_cast<uint8*>(surface->pixels) + (size_t)y * scale * surface->pitch;
		for (int32 x = 0; x < width; x++) {
			for (int32 k = 0; k < scale; k++)
				memcpy(first + ((size_t)x * scale + k) * bytes, row.data() + (size_t)x * bytes,
					bytes);
		}
		for (int32 k = 1; k < scale; k++)
			memcpy(first + (size_t)k * surface->pitch, first, (size_t)width * scale * bytes);
	}
}

}  // namespace display
