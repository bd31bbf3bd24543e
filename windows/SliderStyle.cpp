/*
 * Holds the font, colours and positions common to the styled sliders. The drawing functions set
 * their own colours on each call, so they don't depend on the order of the hooks.
 */
#include "SliderStyle.h"

#include <Font.h>
#include <View.h>
#include <Window.h>

#include <algorithm>

namespace slider_style {

void SetFont(BView* offscreen)
{
	// The view must belong to a window that can be locked; otherwise its font stays unchanged.
	if (offscreen == nullptr || offscreen->Window() == nullptr || !offscreen->Window()->Lock())
		return;
	BFont font;
	offscreen->GetFont(&font);
	font.SetFamilyAndStyle("VAGRounded BT", "Regular");
	font.SetSize(10);
	offscreen->SetFont(&font, B_FONT_ALL);
	offscreen->Window()->Unlock();
}

void DrawBar(BView* offscreen, BRect bar)
{
	float y = bar.top + 2;
	offscreen->SetHighColor(200, 200, 200);
	offscreen->StrokeLine(BPoint(bar.left, y), BPoint(bar.right, y), B_SOLID_HIGH);
}

void DrawFocusMark(BView* offscreen, BRect thumb)
{
	offscreen->SetHighColor(100, 255, 100);
	offscreen->StrokeLine(BPoint(thumb.left, thumb.bottom), BPoint(thumb.right, thumb.bottom),
		B_SOLID_HIGH);
}

void DrawLabel(BView* offscreen, const char* text)
{
	if (text == nullptr)
		text = "";
	// With a right edge of 200, a text 150 wide starts at 5, one 198 wide at 2, and one 230 wide
	// at 0, running off the right.
	const float room = offscreen->Bounds().right - offscreen->StringWidth(text);
	offscreen->SetHighColor(200, 200, 200);
	offscreen->SetLowColor(0, 0, 0);
	offscreen->DrawString(text, BPoint(std::max(0.0f, std::min(5.0f, room)), 15));
}

}  // namespace slider_style
