// Fonts: a family and style found by fontconfig, rendered by FreeType, sized in pixels.
//
// A family that is not installed falls back to "VAGRounded BT", then Quicksand, then any sans
// face, so text always draws. Sizes are pixels: 10 points are 10 pixels.
#pragma once

#include <SupportDefs.h>

#define B_FONT_FAMILY_LENGTH 63
#define B_FONT_STYLE_LENGTH 63
typedef char font_family[B_FONT_FAMILY_LENGTH + 1];
typedef char font_style[B_FONT_STYLE_LENGTH + 1];

// Which parts of a font SetFont copies.
enum {
	B_FONT_FAMILY_AND_STYLE = 0x00000001,
	B_FONT_SIZE = 0x00000002,
	B_FONT_SHEAR = 0x00000004,
	B_FONT_ROTATION = 0x00000008,
	B_FONT_SPACING = 0x00000010,
	B_FONT_ENCODING = 0x00000020,
	B_FONT_FACE = 0x00000040,
	B_FONT_FLAGS = 0x00000080,
	B_FONT_ALL = 0x000000FF,
};

struct font_height {
	float ascent;
	float descent;
	float leading;
};

// Extra space per character; DrawString accepts it and the program always passes none.
struct escapement_delta {
	float nonspace;
	float space;
};

namespace font_internal { struct Face; }

// Value type; copy freely. All members may be called from any thread.
class BFont {
public:
	BFont();  // a copy of be_plain_font
	BFont(const BFont& font) = default;
	BFont& operator=(const BFont& font) = default;
	// The face is looked up when first used.
	BFont(const char* family, const char* style, float size);

	// Chooses the face; B_OK when the family was found, B_NAME_NOT_FOUND when a fallback face is
	// used instead (the font stays usable either way).
	status_t SetFamilyAndStyle(const char* family, const char* style);
	void GetFamilyAndStyle(font_family* family, font_style* style) const;
	void SetSize(float size);
	float Size() const { return fSize; }

	// Width in pixels of the text, the distance DrawString moves the pen.
	float StringWidth(const char* text) const;
	float StringWidth(const char* text, int32 length) const;
	void GetHeight(font_height* height) const;

	// The file that renders this font (for diagnostics and tests).
	const char* FilePath() const;

	bool operator==(const BFont& o) const;
	bool operator!=(const BFont& o) const { return !(*this == o); }

	// Used by the drawing code: the resolved face (found on first use).
	const font_internal::Face* Face() const;

private:
	font_family fFamily;
	font_style fStyle;
	float fSize;
	mutable const font_internal::Face* fFace;
};

// The default user-interface font (12 px) and its bold and fixed-width companions.
extern const BFont* be_plain_font;
extern const BFont* be_bold_font;
extern const BFont* be_fixed_font;
