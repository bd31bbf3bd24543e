// Kit-private: FreeType faces found through fontconfig, with a glyph cache per size.
#pragma once

#include <Font.h>
#include <SupportDefs.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace font_internal {

struct Glyph {
	int32 width = 0;   // bitmap size
	int32 rows = 0;
	int32 left = 0;    // bitmap origin relative to the pen on the baseline
	int32 top = 0;     // rows above the baseline
	int32 advance = 0; // whole pixels
	std::vector<uint8> coverage;  // width x rows grey levels
};

struct Face;

// Resolves family and style through the fallback chain. Never null. Any thread.
const Face* FindFace(const char* family, const char* style, bool* exact);
const char* FacePath(const Face* face);

// Calls fn(glyph, penOffsetX) for each character of the UTF-8 text, with the face's lock held,
// and returns the total advance. Any thread.
template <typename Fn>
int32 ForEachGlyph(const Face* face, float size, const char* text, int32 length, Fn&& fn);

int32 TextWidth(const Face* face, float size, const char* text, int32 length);
void FaceHeight(const Face* face, float size, font_height* height);

// The machinery behind ForEachGlyph.
std::mutex& FaceLock(const Face* face);
const Glyph& GlyphFor(const Face* face, float size, uint32 codePoint);  // face lock held

// Decodes one UTF-8 character; advances *text. Invalid bytes give U+FFFD.
uint32 NextCodePoint(const char** text, const char* end);

template <typename Fn>
int32 ForEachGlyph(const Face* face, float size, const char* text, int32 length, Fn&& fn)
{
	std::lock_guard<std::mutex> lock(FaceLock(face));
	const char* end = text + length;
	int32 pen = 0;
	while (text < end) {
		uint32 cp = NextCodePoint(&text, end);
		const Glyph& glyph = GlyphFor(face, size, cp);
		fn(glyph, pen);
		pen += glyph.advance;
	}
	return pen;
}

}  // namespace font_internal
