/*
 * Draws a push button and turns a click or a key press into Invoke(). MouseDown starts tracking,
 * MouseMoved keeps fPressed in step with the pointer, and MouseUp ends tracking and invokes only
 * if the release is inside. Sizing and drawing use the same font, so WidthForLabel() agrees with
 * what Draw() centres.
 */
#include <ControlButton.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr rgb_color kGround = {0, 0, 0, 0};
constexpr rgb_color kText = {200, 200, 200, 0};
constexpr rgb_color kIdle = {100, 255, 100, 0};
constexpr rgb_color kActive = {255, 0, 0, 0};
constexpr rgb_color kDisabled = {90, 90, 90, 0};

}  // namespace

BFont ControlButton::ButtonFont()
{
	BFont font;
	font.SetFamilyAndStyle("VAGRounded BT", "Regular");
	font.SetSize(10);
	return font;
}

float ControlButton::WidthForLabel(const char* label)
{
	// Leaves 10 pixels on each side: a label 31 pixels wide gives 51.
	return std::ceil(ButtonFont().StringWidth(label != nullptr ? label : "")) + 20;
}

ControlButton::ControlButton(BRect frame, const char* name, const char* label,
	BMessage* message, uint32 resizingMode, uint32 flags)
	:
	BControl(frame, name, label, message, resizingMode, flags),
	fDefault(false),
	fPressed(false)
{
	BFont font = ButtonFont();
	SetFont(&font, B_FONT_ALL);
	SetViewColor(kGround);
	SetLowColor(kGround);
}

void ControlButton::Draw(BRect)
{
	BRect bounds = Bounds();
	rgb_color outline = !IsEnabled() ? kDisabled : (fPressed ? kActive : kIdle);
	SetHighColor(kGround);
	FillRect(bounds);
	SetHighColor(outline);
	StrokeRect(bounds);
	if (fDefault)
		StrokeRect(bounds.InsetByCopy(2, 2));

	const char* label = Label() != nullptr ? Label() : "";
	font_height height;
	GetFontHeight(&height);
	// Width() is one less than the pixels covered, hence the + 1: 80 pixels and a 31-pixel label
	// give x = 24. DrawString takes the baseline, so 24 rows with ascent 8 and descent 2 give y =
	// 15.
	float x = std::floor((bounds.Width() + 1 - StringWidth(label)) / 2);
	float y = std::floor((bounds.Height() + 1 + height.ascent - height.descent) / 2);
	SetHighColor(IsEnabled() ? kText : kDisabled);
	DrawString(label, BPoint(x, y));
}

void ControlButton::MouseDown(BPoint)
{
	if (!IsEnabled())
		return;
	SetTracking(true);
	fPressed = true;
	// Without the pointer mask a release outside the button would not arrive here, and tracking
	// would stay on.
	SetMouseEventMask(B_POINTER_EVENTS, B_LOCK_WINDOW_FOCUS);
	Invalidate();
}

void ControlButton::MouseMoved(BPoint where, uint32, const BMessage*)
{
	if (!IsTracking())
		return;
	bool inside = Bounds().Contains(where);
	if (inside != fPressed) {
		fPressed = inside;
		Invalidate();
	}
}

void ControlButton::MouseUp(BPoint where)
{
	if (!IsTracking())
		return;
	SetTracking(false);
	fPressed = false;
	Invalidate();
	if (Bounds().Contains(where))
		Invoke();
}

void ControlButton::KeyDown(const char* bytes, int32 numBytes)
{
	if (numBytes > 0 && IsEnabled() && (bytes[0] == B_SPACE || bytes[0] == B_ENTER)) {
		// Unlike BControl::KeyDown, this leaves the value alone.
		Invoke();
		return;
	}
	BView::KeyDown(bytes, numBytes);
}

void ControlButton::SetDefault(bool isDefault)
{
	if (isDefault == fDefault)
		return;
	fDefault = isDefault;
	if (Window() != nullptr)
		Invalidate();
}
