// text_stamp: prints how the program's text engine inks a string, so the end-to-end suite can
// look for exactly that text on screen.
//
//   text_stamp FAMILY STYLE SIZE TEXT
//
// Output: one line "width height left top" (the inked box relative to the pen origin on the
// baseline: left columns right of it, top rows above it), then one line per row of grey-scale
// coverage values 0..255 separated by blanks.
#include "FontEngine.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv)
{
	if (argc != 5) {
		std::fprintf(stderr, "usage: text_stamp FAMILY STYLE SIZE TEXT\n");
		return 2;
	}
	bool exact = false;
	const font_internal::Face* face = font_internal::FindFace(argv[1], argv[2], &exact);
	float size = (float)std::atof(argv[3]);
	const char* text = argv[4];
	int32 length = (int32)std::strlen(text);

	int minX = INT_MAX, minY = INT_MAX, maxX = INT_MIN, maxY = INT_MIN;
	font_internal::ForEachGlyph(face, size, text, length,
		[&](const font_internal::Glyph& g, int32 pen) {
			if (g.width == 0 || g.rows == 0)
				return;
			minX = std::min(minX, pen + g.left);
			maxX = std::max(maxX, pen + g.left + g.width - 1);
			minY = std::min(minY, -g.top);
			maxY = std::max(maxY, -g.top + g.rows - 1);
		});
	if (minX > maxX) {
		std::printf("0 0 0 0\n");
		return 0;
	}
	int w = maxX - minX + 1, h = maxY - minY + 1;
	std::vector<int> cov((size_t)w * h, 0);
	font_internal::ForEachGlyph(face, size, text, length,
		[&](const font_internal::Glyph& g, int32 pen) {
			for (int r = 0; r < g.rows; r++)
				for (int c = 0; c < g.width; c++) {
					int x = pen + g.left + c - minX, y = -g.top + r - minY;
					int& v = cov[(size_t)y * w + x];
					v = std::max(v, (int)g.coverage[(size_t)r * g.width + c]);
				}
		});
	std::printf("%d %d %d %d\n", w, h, minX, -minY);
	for (int y = 0; y < h; y++) {
		for (int x = 0; x < w; x++)
			std::printf(x ? " %d" : "%d", cov[(size_t)y * w + x]);
		std::printf("\n");
	}
	return 0;
}
