// The scale factor's rule and the nearest-neighbour copy of a frame onto a larger surface.
#include "display/sdl/ScreenScale.h"

#include <SDL.h>

#include <gtest/gtest.h>

namespace display {
namespace {

TEST(ScreenScale, TheSettingWinsWhenValidElseTheScreensDpiDecides)
{
	struct Case {
		const char* setting;
		double dpi;
		int32 scale;
	};
	const Case cases[] = {
		{nullptr, 0, 1}, {nullptr, 96, 1}, {nullptr, 144, 2}, {nullptr, 288, 2},
		// Rounded as desktops do: within 2 dpi of 144 is 144 (2560 pixels over 452 mm).
		{nullptr, 2560 * 25.4 / 452, 2}, {nullptr, 142, 2}, {nullptr, 141.9, 1},
		{nullptr, 150, 2}, {nullptr, 122, 1}, {nullptr, -144, 1}, {"", 192, 2}, {"1", 192, 1}, {"3", 96, 3}, {"4", 96, 4},
		// Not a factor from 1 to 4: ignored, the dpi decides.
		{"0", 96, 1}, {"5", 192, 2}, {"2x", 96, 1}, {"two", 192, 2}, {"-2", 96, 1},
	};
	for (const Case& c : cases)
		EXPECT_EQ(ScaleFor(c.setting, c.dpi), c.scale)
			<< (c.setting != nullptr ? c.setting : "(unset)") << " at " << c.dpi << " dpi";

	EXPECT_EQ(RoundedDpi(143.86), 144.0);
	EXPECT_EQ(RoundedDpi(118), 120.0);
	EXPECT_EQ(RoundedDpi(130), 130.0);
	EXPECT_EQ(RoundedDpi(0), 0.0);

	EXPECT_EQ(XftDpi("Xft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n"), 144.0);
	EXPECT_EQ(XftDpi("Xft.dpi:\t96"), 96.0);
	EXPECT_EQ(XftDpi("Xcursor.size:\t24\n*dpi:\t200\n"), 0.0);
	EXPECT_EQ(XftDpi(nullptr), 0.0);

	EXPECT_EQ(Unscale(0, 2), 0);
	EXPECT_EQ(Unscale(3, 2), 1);
	EXPECT_EQ(Unscale(-1, 2), -1);
	EXPECT_EQ(Unscale(-4, 2), -2);
	EXPECT_EQ(Unscale(11, 4), 2);
}

TEST(ScreenScale, EachPixelBecomesOneBlockInAnySurfaceFormat)
{
	// 3 x 2 distinct pixels, a row pitch wider than the row.
	const uint32 frame[2][4] = {
		{0x102030, 0x405060, 0x708090, 0xdeadbe}, {0xa0b0c0, 0x000001, 0xffffff, 0xdeadbe}};
	for (uint32 format : {SDL_PIXELFORMAT_RGB888, SDL_PIXELFORMAT_BGR888, SDL_PIXELFORMAT_RGB24}) {
		for (int32 scale : {1, 2, 3}) {
			SDL_Surface* surface
				= SDL_CreateRGBSurfaceWithFormat(0, 3 * scale, 2 * scale, 32, format);
			ASSERT_NE(surface, nullptr) << SDL_GetError();
			CopyScaled(&frame[0][0], 3, 2, sizeof(frame[0]), scale, surface);
			for (int32 y = 0; y < 2 * scale; y++) {
				for (int32 x = 0; x < 3 * scale; x++) {
					uint8 r, g, b;
					const uint8* at = static_cast<uint8*>(surface->pixels) + y * surface->pitch
						+ x * surface->format->BytesPerPixel;
					uint32 value = 0;
					memcpy(&value, at, surface->format->BytesPerPixel);
					SDL_GetRGB(value, surface->format, &r, &g, &b);
					const uint32 expected = frame[y / scale][x / scale];
					ASSERT_EQ((uint32)(r << 16 | g << 8 | b), expected)
						<< SDL_GetPixelFormatName(format) << " scale " << scale << " at " << x
						<< ", " << y;
				}
			}
			SDL_FreeSurface(surface);
		}
	}

	// A surface smaller than the enlarged frame takes only the whole blocks that fit.
	SDL_Surface* small = SDL_CreateRGBSurfaceWithFormat(0, 3, 3, 32, SDL_PIXELFORMAT_RGB888);
	ASSERT_NE(small, nullptr);
	SDL_FillRect(small, nullptr, 0);
	CopyScaled(&frame[0][0], 3, 2, sizeof(frame[0]), 2, small);
	const uint32* px = static_cast<uint32*>(small->pixels);
	const int32 stride = small->pitch / 4;
	EXPECT_EQ(px[0] & 0xffffff, 0x102030u);
	EXPECT_EQ(px[stride + 1] & 0xffffff, 0x102030u);
	EXPECT_EQ(px[2] & 0xffffff, 0u);
	EXPECT_EQ(px[2 * stride] & 0xffffff, 0u);
	SDL_FreeSurface(small);
}

}  // namespace
}  // namespace display
