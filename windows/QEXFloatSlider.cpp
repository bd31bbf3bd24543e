/*
 * Draws a slider whose thumb is its own position written as a number. AllAttached fetches the
 * offscreen view that the drawing hooks use, and until then they draw nothing. Bar, focus mark and
 * label go through the shared style functions.
 */
#include "QEXFloatSlider.h"

#include "SliderStyle.h"

#include <cstdio>

QEXFloatSlider::QEXFloatSlider(BRect frame, const char* name, const char* label,
	BMessage* message, int32 minValue, int32 maxValue)
	:
	BSlider(frame, name, label, message, minValue, maxValue, B_BLOCK_THUMB,
		B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE),
	labelText(label),
	offscreenView(nullptr)
{
}

QEXFloatSlider::~QEXFloatSlider()
{
}

void QEXFloatSlider::AllAttached()
{
	offscreenView = OffscreenView();
	slider_style::SetFont(offscreenView);
	BSlider::AllAttached();
}

void QEXFloatSlider::DrawBar()
{
	if (offscreenView != nullptr)
		slider_style::DrawBar(offscreenView, BarFrame());
}

void QEXFloatSlider::DrawFocusMark()
{
	if (offscreenView != nullptr && IsFocus())
		slider_style::DrawFocusMark(offscreenView, ThumbFrame());
}

void QEXFloatSlider::DrawThumb()
{
	if (offscreenView == nullptr)
		return;
	BRect thumb = ThumbFrame();
	// The black fill comes first, so that old digits don't show through the new ones.
	offscreenView->SetHighColor(0, 0, 0);
	offscreenView->FillRect(thumb, B_SOLID_HIGH);
	char text[16];
	// Position() runs from 0.0 to 1.0 whatever the integer limits are, so the text is four
	// characters, such as "0.50".
	snprintf(text, sizeof(text), "%1.2f", Position());
	offscreenView->SetHighColor(255, 0, 0);
	offscreenView->DrawString(text, BPoint(thumb.left, thumb.top + 10));
}

void QEXFloatSlider::DrawText()
{
	if (offscreenView == nullptr)
		return;
	slider_style::DrawLabel(offscreenView, labelText);
}
