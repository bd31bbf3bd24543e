/*
 * Keeps a value, its maximum and four strings, and repaints the whole view from them. The setters
 * store their part and then call Changed(), which invalidates the view once it has a window.
 * Draw() later clears the bounds, writes both texts and paints the bar from BarFrame() and
 * FilledFrame(), so what is shown follows from the fields alone.
 */
#include <StatusBar.h>

#include <Font.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr rgb_color kGround = {0, 0, 0, 0};
constexpr rgb_color kText = {200, 200, 200, 0};
constexpr rgb_color kOutline = {100, 255, 100, 0};
constexpr float kTextLine = 14;  // the text's line above the bar

}  // namespace

BStatusBar::BStatusBar(BRect frame, const char* name, const char* label,
	const char* trailingLabel)
	:
	BView(frame, name, B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW),
	fLabel(label != nullptr ? label : ""),
	fTrailingLabel(trailingLabel != nullptr ? trailingLabel : ""),
	fValue(0),
	fMax(100),
	fBarColor(kOutline),
	fBarHeight(12)
{
	BFont font;
	font.SetFamilyAndStyle("VAGRounded BT", "Regular");
	font.SetSize(10);
	SetFont(&font, B_FONT_ALL);
	SetViewColor(kGround);
	SetLowColor(kGround);
}

void BStatusBar::AttachedToWindow()
{
	// Text is blended over the parent's ground.
	if (Parent() != nullptr) {
		SetViewColor(Parent()->ViewColor());
		SetLowColor(Parent()->ViewColor());
	}
}

BRect BStatusBar::BarFrame() const
{
	BRect bounds = Bounds();
	// A view with bottom 27 and bar height 12 gets top 16 by either term. In a shorter view the
	// second term wins, so the bar stays on the bottom edge and moves up into the text.
	float top = std::min(bounds.top + kTextLine + 2, bounds.bottom - fBarHeight + 1);
	return BRect(bounds.left, top, bounds.right, top + fBarHeight - 1);
}

BRect BStatusBar::FilledFrame() const
{
	BRect inside = BarFrame().InsetByCopy(2, 2);
	float width = inside.Width() + 1;
	// Rounded to whole pixels: a bar from 0 to 99 has 96 inner columns, so 50 of 100 fills 48,
	// columns 2 to 49. Less than half a pixel gives an invalid rectangle, which Draw() skips.
	float filled = std::floor(width * (fMax > 0 ? fValue / fMax : 0) + 0.5f);
	if (filled < 1)
		return BRect(0, 0, -1, -1);
	inside.right = inside.left + filled - 1;
	return inside;
}

void BStatusBar::Draw(BRect)
{
	BRect bounds = Bounds();
	SetHighColor(LowColor());
	FillRect(bounds);

	font_height height;
	GetFontHeight(&height);
	const float baseline = std::floor(kTextLine - height.descent);
	SetHighColor(kText);
	const std::string left = fLabel + fText;
	DrawString(left.c_str(), BPoint(bounds.left, baseline));
	const std::string right = fTrailingText + fTrailingLabel;
	// The right edge is an inclusive pixel, hence the 1 added before subtracting the text width.
	DrawString(right.c_str(),
		BPoint(std::floor(bounds.right + 1 - StringWidth(right.c_str())), baseline));

	SetHighColor(kOutline);
	StrokeRect(BarFrame());
	BRect filled = FilledFrame();
	if (filled.IsValid()) {
		SetHighColor(fBarColor);
		FillRect(filled);
	}
}

void BStatusBar::Changed()
{
	if (Window() != nullptr)
		Invalidate();
}

void BStatusBar::Update(float delta, const char* text, const char* trailingText)
{
	SetTo(fValue + delta, text, trailingText);
}

void BStatusBar::SetTo(float value, const char* text, const char* trailingText)
{
	// NaN or infinity keeps the old value, while the texts below still change.
	fValue = std::isfinite(value) ? std::clamp(value, 0.0f, fMax) : fValue;
	if (text != nullptr)
		fText = text;
	if (trailingText != nullptr)
		fTrailingText = trailingText;
	Changed();
}

void BStatusBar::Reset(const char* label, const char* trailingLabel)
{
	fValue = 0;
	fText.clear();
	fTrailingText.clear();
	if (label != nullptr)
		fLabel = label;
	if (trailingLabel != nullptr)
		fTrailingLabel = trailingLabel;
	Changed();
}

void BStatusBar::SetMaxValue(float max)
{
	// Written as a negation so that NaN is refused too.
	if (!(max > 0) || !std::isfinite(max))
		return;
	fMax = max;
	fValue = std::min(fValue, fMax);
	Changed();
}

void BStatusBar::SetText(const char* text)
{
	fText = text != nullptr ? text : "";
	Changed();
}

void BStatusBar::SetTrailingText(const char* text)
{
	fTrailingText = text != nullptr ? text : "";
	Changed();
}

void BStatusBar::SetBarColor(rgb_color color)
{
	fBarColor = color;
	Changed();
}

void BStatusBar::SetBarHeight(float height)
{
	// Five rows is the least that leaves one filled row after the inset of 2 at top and bottom.
	if (!(height >= 5) || !std::isfinite(height))
		return;
	fBarHeight = height;
	Changed();
}
