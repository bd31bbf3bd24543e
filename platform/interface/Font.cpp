/*
 * Turns a family, style and size into a loaded face, and characters into cached grey bitmaps and
 * pixel measurements. BFont keeps the names and asks FindFace() for a face, which goes through
 * fontconfig for a file and FreeType to load it, then remembers the answer by name. GlyphFor()
 * renders a glyph once per size and code point. The registry lock covers finding faces; each
 * face's own lock covers its FreeType size and glyph cache.
 */
#include "FontEngine.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <strings.h>

namespace font_internal {

// One loaded font file, shared by the names and sizes that resolve to it. The lock and caches are
// mutable because callers hold const pointers.
struct Face {
	std::string path;
	FT_Face ftFace = nullptr;
	mutable std::mutex lock;
	// glyph caches keyed by size in 1/64 px, then by code point
	mutable std::unordered_map<int32, std::unordered_map<uint32, Glyph>> glyphs;
	// The size last set on ftFace, in 1/64 px; -1 matches no key, so the first use sets it.
	mutable int32 currentSize = -1;
};

namespace {

// Guards the library handle and both maps. FindFace() holds it while it calls MatchFile() and
// LoadFace().
std::mutex gRegistryLock;
FT_Library gLibrary = nullptr;
// Owns the faces. Entries are not removed, so the plain pointers in gFacesByName and in BFont
// objects stay valid.
std::map<std::string, std::unique_ptr<Face>> gFacesByPath;
std::map<std::string, std::pair<Face*, bool>> gFacesByName;  // "family/style" -> face, exact

// The path of the best match for family/style, and whether fontconfig matched that family.
std::string MatchFile(const char* family, const char* style, bool* familyMatched)
{
	*familyMatched = false;
	FcPattern* pattern = FcPatternCreate();
	FcPatternAddString(pattern, FC_FAMILY, (const FcChar8*)family);
	if (style != nullptr && style[0] != '\0')
		FcPatternAddString(pattern, FC_STYLE, (const FcChar8*)style);
	// FcFontMatch needs both substitutions applied to the pattern first.
	FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
	FcDefaultSubstitute(pattern);
	FcResult result;
	FcPattern* match = FcFontMatch(nullptr, pattern, &result);
	std::string path;
	if (match != nullptr) {
		FcChar8* file = nullptr;
		// The string belongs to the match, so it is copied before the pattern is destroyed.
		if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
			path = (const char*)file;
		FcChar8* found = nullptr;
		// fontconfig returns its nearest font even when the family is missing, so the names are
		// compared; a font can list several.
		for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &found) == FcResultMatch; i++) {
			if (strcasecmp((const char*)found, family) == 0)
				*familyMatched = true;
		}
		FcPatternDestroy(match);
	}
	FcPatternDestroy(pattern);
	return path;
}

Face* LoadFace(const std::string& path)
{
	auto it = gFacesByPath.find(path);
	if (it != gFacesByPath.end())
		return it->second.get();
	if (gLibrary == nullptr && FT_Init_FreeType(&gLibrary) != 0)
		return nullptr;
	FT_Face ftFace = nullptr;
	if (path.empty() || FT_New_Face(gLibrary, path.c_str(), 0, &ftFace) != 0)
		return nullptr;
	auto face = std::make_unique<Face>();
	face->path = path;
	face->ftFace = ftFace;
	Face* raw = face.get();
	gFacesByPath[path] = std::move(face);
	return raw;
}

void SetFaceSize(const Face* face, int32 size64)
{
	if (face->currentSize == size64)
		return;
	// At 72 dpi a point is a pixel, so 640 means 10 px.
	FT_Set_Char_Size(face->ftFace, 0, size64, 72, 72);
	face->currentSize = size64;
}

int32 SizeKey(float size)
{
	// Written as a negation so that NaN also becomes 1. The result is in 1/64 px: 10 gives 640,
	// 10.5 gives 672.
	if (!(size >= 1))
		size = 1;
	if (size > 1000)
		size = 1000;
	return (int32)std::lround(size * 64);
}

Glyph gEmptyGlyph;

}  // namespace

const Face* FindFace(const char* family, const char* style, bool* exact)
{
	std::lock_guard<std::mutex> lock(gRegistryLock);
	if (family == nullptr)
		family = "";
	if (style == nullptr)
		style = "";
	std::string key = std::string(family) + "/" + style;
	auto known = gFacesByName.find(key);
	if (known != gFacesByName.end()) {
		*exact = known->second.second;
		return known->second.first;
	}
	// fontconfig stays initialised for the whole run and is released at exit.
	struct FontconfigSession {
		FontconfigSession() { FcInit(); }
		~FontconfigSession() { FcFini(); }
	};
	static FontconfigSession session;

	Face* face = nullptr;
	bool matched = false;
	if (family[0] != '\0') {
		bool familyMatched;
		std::string path = MatchFile(family, style, &familyMatched);
		// Without a family match the path belongs to some other font, so the chain below decides
		// instead.
		if (familyMatched) {
			face = LoadFace(path);
			matched = face != nullptr;
		}
	}
	// The fallback chain: the program's own face, the closest free one, any sans face.
	// Quicksand's regular strokes are about half as thick as VAG Rounded's and fade to faint
	// grey at 10 px; its bold weight matches VAG Rounded's regular one.
	const char* chain[] = {"VAGRounded BT", "Quicksand", "sans-serif"};
	for (const char* fallback : chain) {
		if (face != nullptr)
			break;
		bool familyMatched;
		const char* fallbackStyle = style;
		if (strcmp(fallback, "Quicksand") == 0 && (style[0] == '\0' || strcasecmp(style, "Regular") == 0))
			fallbackStyle = "Bold";
		std::string path = MatchFile(fallback, fallbackStyle, &familyMatched);
		// "sans-serif" is a generic alias that the matched font's own name need not equal, so its
		// result is taken regardless.
		if (familyMatched || strcmp(fallback, "sans-serif") == 0)
			face = LoadFace(path);
	}
	if (face == nullptr) {
		// Nothing loadable: keep an empty face so text measures and draws as nothing.
		static Face empty;
		face = &empty;
	}
	// Fallback results are remembered too, so a name keeps its face for the rest of the run.
	gFacesByName[key] = {face, matched};
	*exact = matched;
	return face;
}

const char* FacePath(const Face* face)
{
	return face->path.c_str();
}

std::mutex& FaceLock(const Face* face)
{
	return face->lock;
}

// Takes no lock itself although it changes the cache and the face's size, so the caller must hold
// FaceLock(). The returned reference stays valid as the cache grows, because unordered_map does
// not move its elements.
const Glyph& GlyphFor(const Face* face, float size, uint32 codePoint)
{
	if (face->ftFace == nullptr)
		return gEmptyGlyph;
	int32 key = SizeKey(size);
	auto& bySize = face->glyphs[key];
	auto it = bySize.find(codePoint);
	if (it != bySize.end())
		return it->second;
	// All sizes share one ftFace, so the size must be set before loading.
	SetFaceSize(face, key);
	Glyph glyph;
	if (FT_Load_Char(face->ftFace, codePoint, FT_LOAD_RENDER | FT_LOAD_FORCE_AUTOHINT | FT_LOAD_TARGET_NORMAL) == 0) {
		FT_GlyphSlot slot = face->ftFace->glyph;
		glyph.width = (int32)slot->bitmap.width;
		glyph.rows = (int32)slot->bitmap.rows;
		glyph.left = slot->bitmap_left;
		glyph.top = slot->bitmap_top;
		// Rounds 1/64 px to whole pixels: 416 (6.5 px) gives 7, 405 gives 6.
		glyph.advance = (int32)((slot->advance.x + 32) >> 6);
		if (slot->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY && glyph.width > 0) {
			glyph.coverage.resize((size_t)glyph.width * glyph.rows);
			for (int32 y = 0; y < glyph.rows; y++) {
				// Rows in FreeType's buffer are pitch bytes apart, which can exceed the width;
				// coverage is packed without gaps.
				memcpy(&glyph.coverage[(size_t)y * glyph.width],
					slot->bitmap.buffer + (ptrdiff_t)y * slot->bitmap.pitch, glyph.width);
			}
		} else {
			// A glyph with no grey pixels, such as a space, keeps its advance but draws nothing.
			glyph.width = glyph.rows = 0;
		}
	}
	// A glyph that failed to load is stored as well, so it is not tried again.
	return bySize.emplace(codePoint, std::move(glyph)).first->second;
}

// Decodes one UTF-8 character and moves *text past it. At least one byte must remain, as the first
// is read unchecked. C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
uint32 NextCodePoint(const char** text, const char* end)
{
	const uint8* p = (const uint8*)*text;
	uint8 c = *p++;
	uint32 cp = 0xfffd;
	int extra = 0;
	if (c < 0x80) {
		cp = c;
	} else if ((c & 0xe0) == 0xc0) {
		cp = c & 0x1f; extra = 1;
	} else if ((c & 0xf0) == 0xe0) {
		cp = c & 0x0f; extra = 2;
	} else if ((c & 0xf8) == 0xf0) {
		cp = c & 0x07; extra = 3;
	}
	for (int i = 0; i < extra; i++) {
		// The offending byte is not consumed, so C3 41 gives U+FFFD and then 'A'.
		if ((const char*)p >= end || (*p & 0xc0) != 0x80) {
			cp = 0xfffd;
			break;
		}
		cp = (cp << 6) | (*p++ & 0x3f);
	}
	*text = (const char*)p;
	return cp;
}

int32 TextWidth(const Face* face, float size, const char* text, int32 length)
{
	return ForEachGlyph(face, size, text, length, [](const Glyph&, int32) {});
}

void FaceHeight(const Face* face, float size, font_height* height)
{
	height->ascent = height->descent = height->leading = 0;
	if (face->ftFace == nullptr)
		return;
	// Another thread could otherwise change the face's size before the metrics are read.
	std::lock_guard<std::mutex> lock(face->lock);
	SetFaceSize(face, SizeKey(size));
	const FT_Size_Metrics& m = face->ftFace->size->metrics;
	height->ascent = m.ascender / 64.0f;
	// FreeType's descender is negative below the baseline. Ascender 640, descender -192 and height
	// 896 give ascent 10, descent 3 and leading 1.
	height->descent = -m.descender / 64.0f;
	height->leading = m.height / 64.0f - height->ascent - height->descent;
	if (height->leading < 0)
		height->leading = 0;
}

}  // namespace font_internal

using namespace font_internal;

// Constructing these only stores names and sizes; no font is looked up during static
// initialisation.
static BFont gPlainFont;
static BFont gBoldFont("", "Bold", 12);
static BFont gFixedFont("monospace", "Regular", 12);
const BFont* be_plain_font = &gPlainFont;
const BFont* be_bold_font = &gBoldFont;
const BFont* be_fixed_font = &gFixedFont;

BFont::BFont(const char* family, const char* style, float size)
	: fSize(size), fFace(nullptr)
{
	// Names longer than 63 bytes are cut to fit and stay terminated.
	snprintf(fFamily, sizeof(fFamily), "%s", family);
	snprintf(fStyle, sizeof(fStyle), "%s", style);
}

BFont::BFont()
	: fSize(12), fFace(nullptr)
{
	fFamily[0] = '\0';
	strcpy(fStyle, "Regular");
}

status_t BFont::SetFamilyAndStyle(const char* family, const char* style)
{
	snprintf(fFamily, sizeof(fFamily), "%s", family != nullptr ? family : "");
	snprintf(fStyle, sizeof(fStyle), "%s", style != nullptr ? style : "");
	bool exact = false;
	// Resolved at once, not on first use, because the result has to say whether the family was
	// found.
	fFace = FindFace(fFamily, fStyle, &exact);
	return exact ? B_OK : B_NAME_NOT_FOUND;
}

void BFont::GetFamilyAndStyle(font_family* family, font_style* style) const
{
	if (family != nullptr)
		snprintf(*family, sizeof(font_family), "%s", fFamily);
	if (style != nullptr)
		snprintf(*style, sizeof(font_style), "%s", fStyle);
}

void BFont::SetSize(float size)
{
	// A size out of range is ignored and the old one kept.
	if (size >= 1 && size <= 1000)
		fSize = size;
}

const Face* BFont::Face() const
{
	if (fFace == nullptr) {
		bool exact;
		fFace = FindFace(fFamily, fStyle, &exact);
	}
	return fFace;
}

float BFont::StringWidth(const char* text) const
{
	return text == nullptr ? 0 : StringWidth(text, (int32)strlen(text));
}

float BFont::StringWidth(const char* text, int32 length) const
{
	if (text == nullptr || length <= 0)
		return 0;
	return (float)TextWidth(Face(), fSize, text, length);
}

void BFont::GetHeight(font_height* height) const
{
	if (height != nullptr)
		FaceHeight(Face(), fSize, height);
}

const char* BFont::FilePath() const
{
	return FacePath(Face());
}

bool BFont::operator==(const BFont& o) const
{
	// Compares what was asked for, not the face: two missing families that fall back to the same
	// file still differ.
	return strcmp(fFamily, o.fFamily) == 0 && strcmp(fStyle, o.fStyle) == 0 && fSize == o.fSize;
}
