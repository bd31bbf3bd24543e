#include "QEXSlider.h"

#include <Window.h>

#include <cmath>
#include <cstdio>

QEXSlider::QEXSlider(BRect frame, const char* name, const char* label, BMessage* message,
	int32 minValue, int32 maxValue)
	:
	BSlider(frame, name, label, message, minValue, maxValue, B_BLOCK_THUMB,
		B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE),
	labelText(label),
	offscreenView(NULL)
{
}

QEXSlider::~QEXSlider()
{
}

void QEXSlider::AllAttached()
{
	offscreenView = OffscreenView();
	if (offscreenView != NULL && offscreenView->Window() != NULL
		&& offscreenView->Window()->Lock()) {
		BFont font;
		offscreenView->GetFont(&font);
		font.SetFamilyAndStyle("VAGRounded BT", "Regular");
		font.SetSize(10);
		offscreenView->SetFont(&font, B_FONT_ALL);
		offscreenView->Window()->Unlock();
	}
	BSlider::AllAttached();
}

void QEXSlider::DrawBar()
{
	if (offscreenView == NULL)
		return;
	BRect bar = BarFrame();
	float y = bar.top + 2;
	offscreenView->SetHighColor(200, 200, 200);
	offscreenView->StrokeLine(BPoint(bar.left, y), BPoint(bar.right, y), B_SOLID_HIGH);
}

void QEXSlider::DrawFocusMark()
{
	if (offscreenView == NULL || !IsFocus())
		return;
	BRect thumb = ThumbFrame();
	offscreenView->SetHighColor(100, 255, 100);
	offscreenView->StrokeLine(BPoint(thumb.left, thumb.bottom),
		BPoint(thumb.right, thumb.bottom), B_SOLID_HIGH);
}

void QEXSlider::DrawThumb()
{
	if (offscreenView == NULL)
		return;
	BRect thumb = ThumbFrame();
	offscreenView->SetHighColor(255, 0, 0);
	offscreenView->StrokeRect(thumb, B_SOLID_HIGH);
	thumb.InsetBy(2, 2);
	offscreenView->StrokeRect(thumb, B_SOLID_HIGH);
}

void QEXSlider::DrawText()
{
	if (offscreenView == NULL)
		return;
	// The micropulse period in seconds: position cubed, as the player derives it.
	float period = (float)std::pow((double)Position(), 3.0);
	char text[32];
	snprintf(text, sizeof(text), "%1.6f second", period);
	offscreenView->SetHighColor(200, 200, 200);
	offscreenView->SetLowColor(0, 0, 0);
	offscreenView->DrawString(labelText != NULL ? labelText : "", BPoint(5, 15));
	offscreenView->DrawString(text);
}
