#include "QEXSlider.h"

#include "PulsePeriod.h"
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

void QEXSlider::SetValue(int32 value)
{
	exactPeriod = -1;
	BSlider::SetValue(value);
}

void QEXSlider::ShowPeriod(bigtime_t period)
{
	SetPosition(slider_of_period(period));
	exactPeriod = period < 0 ? 0 : period;
	Invalidate();
}

bigtime_t QEXSlider::ShownPeriod() const
{
	return exactPeriod >= 0 ? exactPeriod : period_of_slider(Position());
}

void QEXSlider::SetPulsesPerBeat(int32 pulses)
{
	pulsesPerBeat = pulses < 1 ? 1 : pulses;
	Invalidate();
}

std::string QEXSlider::LabelText() const
{
	// The micropulse period in seconds, as the player waits it, and its tempo.
	const bigtime_t period = ShownPeriod();
	const double seconds = exactPeriod >= 0 ? (double)exactPeriod / 1000000.0
		: (double)(float)std::pow((double)Position(), 3.0);
	char text[320];
	int length = snprintf(text, sizeof(text), "%s%1.6f second",
		labelText != nullptr ? labelText : "", seconds);
	if (period > 0 && length > 0 && length < (int)sizeof(text))
		snprintf(text + length, sizeof(text) - length, "  %.1f BPM",
			tempo_of_pulse_period(period, pulsesPerBeat));
	return text;
}

void QEXSlider::DrawText()
{
	if (offscreenView != nullptr)
		slider_style::DrawLabel(offscreenView, LabelText().c_str());
}
