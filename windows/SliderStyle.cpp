#include "SliderStyle.h"

#include <Font.h>
#include <View.h>
#include <Window.h>

namespace slider_style {

void SetFont(BView* offscreen)
{
	if (offscreen == NULL || offscreen->Window() == NULL || !offscreen->Window()->Lock())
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

void DrawLabel(BView* offscreen, const char* label)
{
	offscreen->SetHighColor(200, 200, 200);
	offscreen->SetLowColor(0, 0, 0);
	offscreen->DrawString(label != NULL ? label : "", BPoint(5, 15));
}

}  // namespace slider_style
