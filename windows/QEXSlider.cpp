#include "QEXSlider.h"

#include "SliderStyle.h"

#include <cmath>
#include <cstdio>

QEXSlider::QEXSlider(BRect frame, const char* name, const char* label, BMessage* message,
	int32 minValue, int32 maxValue)
	:
	BSlider(frame, name, label, message, minValue, maxValue, B_BLOCK_THUMB,
		B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE),
	labelText(label),
	offscreenView(nullptr)
{
}

QEXSlider::~QEXSlider()
{
}

void QEXSlider::AllAttached()
{
	offscreenView = OffscreenView();
	slider_style::SetFont(offscreenView);
	BSlider::AllAttached();
}

void QEXSlider::DrawBar()
{
	if (offscreenView != nullptr)
		slider_style::DrawBar(offscreenView, BarFrame());
}

void QEXSlider::DrawFocusMark()
{
	if (offscreenView != nullptr && IsFocus())
		slider_style::DrawFocusMark(offscreenView, ThumbFrame());
}

void QEXSlider::DrawThumb()
{
	if (offscreenView == nullptr)
		return;
	BRect thumb = ThumbFrame();
	offscreenView->SetHighColor(255, 0, 0);
	offscreenView->StrokeRect(thumb, B_SOLID_HIGH);
	thumb.InsetBy(2, 2);
	offscreenView->StrokeRect(thumb, B_SOLID_HIGH);
}

void QEXSlider::DrawText()
{
	if (offscreenView == nullptr)
		return;
	// The micropulse period in seconds: position cubed, as the player derives it.
	float period = (float)std::pow((double)Position(), 3.0);
	char text[320];
	snprintf(text, sizeof(text), "%s%1.6f second", labelText != nullptr ? labelText : "", period);
	slider_style::DrawLabel(offscreenView, text);
}
