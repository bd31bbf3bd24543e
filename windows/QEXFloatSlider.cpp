#include "QEXFloatSlider.h"

#include <Window.h>

#include <cstdio>

QEXFloatSlider::QEXFloatSlider(BRect frame, const char* name, const char* label,
	BMessage* message, int32 minValue, int32 maxValue)
	:
	BSlider(frame, name, label, message, minValue, maxValue, B_BLOCK_THUMB,
		B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE),
	labelText(label),
	offscreenView(NULL)
{
}

QEXFloatSlider::~QEXFloatSlider()
{
}

void QEXFloatSlider::AllAttached()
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

void QEXFloatSlider::DrawBar()
{
	if (offscreenView == NULL)
		return;
	BRect bar = BarFrame();
	float y = bar.top + 2;
	offscreenView->SetHighColor(200, 200, 200);
	offscreenView->StrokeLine(BPoint(bar.left, y), BPoint(bar.right, y), B_SOLID_HIGH);
}

void QEXFloatSlider::DrawFocusMark()
{
	if (offscreenView == NULL || !IsFocus())
		return;
	BRect thumb = ThumbFrame();
	offscreenView->SetHighColor(100, 255, 100);
	offscreenView->StrokeLine(BPoint(thumb.left, thumb.bottom),
		BPoint(thumb.right, thumb.bottom), B_SOLID_HIGH);
}

void QEXFloatSlider::DrawThumb()
{
	if (offscreenView == NULL)
		return;
	BRect thumb = ThumbFrame();
	offscreenView->SetHighColor(0, 0, 0);
	offscreenView->FillRect(thumb, B_SOLID_HIGH);
	char text[16];
	snprintf(text, sizeof(text), "%1.2f", Position());
	offscreenView->SetHighColor(255, 0, 0);
	offscreenView->DrawString(text, BPoint(thumb.left, thumb.top + 10));
}

void QEXFloatSlider::DrawText()
{
	if (offscreenView == NULL)
		return;
	offscreenView->SetHighColor(200, 200, 200);
	offscreenView->SetLowColor(0, 0, 0);
	offscreenView->DrawString(labelText != NULL ? labelText : "", BPoint(5, 15));
}
