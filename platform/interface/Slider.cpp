/*
 * Draws a horizontal slider and turns mouse and keyboard input into a value between two limits.
 * Each drawing pass composes the whole picture in an offscreen view, made on first attachment, and
 * then copies it to the screen. The bar's frame is the shared geometry: the thumb, the hash marks
 * and the conversion from pointer to value all derive from it, so they agree. Drags send the
 * modification message at each change and the control's own message on release, while keys send
 * only the latter.
 */
#include <Slider.h>

#include <Window.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr rgb_color kDefaultBarColor = {120, 120, 120, 0};
constexpr rgb_color kLightText = {200, 200, 200, 0};
constexpr rgb_color kDarkText = {0, 0, 0, 0};

// Weighs green most and blue least; the weights add up to 10, so the limit is a grey of 128. The
// default bar grey of 120 gives 1200 and counts as dark.
bool IsDark(rgb_color c)
{
	return c.red * 3 + c.green * 6 + c.blue < 1280;
}

}  // namespace

BSlider::BSlider(BRect frame, const char* name, const char* label, BMessage* message,
	int32 minValue, int32 maxValue, thumb_style thumbType, uint32 resizingMode, uint32 flags)
	:
	BControl(frame, name, label, message, resizingMode, flags),
	fMinValue(std::min(minValue, maxValue)),
	fMaxValue(std::max(minValue, maxValue)),
	fKeyIncrement(1),
	fHashMarkCount(0),
	fHashMarks(B_HASH_MARKS_NONE),
	fStyle(thumbType),
	fBarColor(kDefaultBarColor),
	fFillColor(kDefaultBarColor),
	fUseFillColor(false),
	fModificationMessage(nullptr),
	fOffscreen(nullptr),
	fDragging(false),
	fValueAtPress(0),
	fGrabOffset(0)
{
	// The starting value has to lie within the limits, which need not include zero, as with 5 to
	// 10.
	SetValueNoUpdate(fMinValue);
}

BSlider::~BSlider()
{
	if (fOffscreen != nullptr) {
		// The offscreen view refers back to this slider as its host, so the tie is cut before it
		// is deleted.
		fOffscreen->SetOffscreenHost(nullptr);
		delete fOffscreen;
	}
	delete fModificationMessage;
}

void BSlider::AttachedToWindow()
{
	// Sliders sit on their parent's ground.
	if (Parent() != nullptr && Parent()->ViewColor() != B_TRANSPARENT_COLOR)
		SetViewColor(Parent()->ViewColor());
	SetLowColor(ViewColor());
	// Made once and kept if the slider is attached again; the font is therefore the one set at
	// first attachment.
	if (fOffscreen == nullptr) {
		fOffscreen = new BView(Bounds(), "offscreen", B_FOLLOW_NONE, B_WILL_DRAW);
		BFont font;
		GetFont(&font);
		fOffscreen->SetFont(&font);
		fOffscreen->SetViewColor(ViewColor());
		fOffscreen->SetOffscreenHost(this);
	}
	BControl::AttachedToWindow();
}

void BSlider::AllAttached()
{
	BControl::AllAttached();
}

void BSlider::PrepareOffscreen()
{
	BRect bounds = Bounds();
	if (fOffscreen->Bounds() != bounds)
		fOffscreen->ResizeTo(bounds.Width(), bounds.Height());
	// A transparent ground cannot erase the previous picture, so black stands in for it.
	rgb_color ground = ViewColor() == B_TRANSPARENT_COLOR ? make_color(0, 0, 0) : ViewColor();
	fOffscreen->SetDrawingMode(B_OP_COPY);
	fOffscreen->SetHighColor(ground);
	fOffscreen->FillRect(fOffscreen->Bounds());
	// The low colour must match the ground: copy mode blends text against it, and the text and
	// thumb colours are chosen by its darkness.
	fOffscreen->SetLowColor(ground);
	fOffscreen->SetHighColor(HighColor());
}

void BSlider::Draw(BRect)
{
	DrawSlider();
}

void BSlider::DrawSlider()
{
	if (fOffscreen == nullptr)
		return;
	// Later steps paint over earlier ones, so the ground comes first and the thumb covers the bar,
	// marks and text.
	PrepareOffscreen();
	DrawBar();
	DrawHashMarks();
	DrawText();
	DrawThumb();
	DrawFocusMark();
	DrawOffscreenView(fOffscreen, B_ORIGIN);
}

BRect BSlider::BarFrame() const
{
	BRect bounds = Bounds();
	float half = kThumbWidth / 2;
	// The thumb's centre runs from `half` to right - half + 1, so that the 24 px thumb touches
	// both edges at the limits.
	return BRect(half, bounds.bottom - 2 - (kBarThickness - 1), bounds.right - half + 1,
		bounds.bottom - 2);
}

BRect BSlider::ThumbFrame() const
{
	BRect bounds = Bounds();
	BRect bar = BarFrame();
	// With a 24 px thumb and bounds from 0 to 199 the bar runs from 12 to 188. Position 1 puts the
	// centre at 188 and the thumb on 176 to 199.
	float centre = bar.left + Position() * std::max(0.0f, bar.Width());
	float left = std::floor(centre - kThumbWidth / 2);
	float top = std::max(bounds.top, bounds.bottom - (kThumbHeight - 1));
	return BRect(left, top, left + kThumbWidth - 1, bounds.bottom);
}

BRect BSlider::HashMarksFrame() const
{
	BRect bar = BarFrame();
	return BRect(bar.left, ThumbFrame().top, bar.right, Bounds().bottom);
}

void BSlider::DrawBar()
{
	BView* view = fOffscreen;
	BRect bar = BarFrame();
	view->SetHighColor(fBarColor);
	view->FillRect(bar);
	if (fUseFillColor) {
		BRect filled = bar;
		// The fill ends under the thumb's middle; the intersection below keeps it within the bar.
		filled.right = ThumbFrame().left + kThumbWidth / 2;
		view->SetHighColor(fFillColor);
		view->FillRect(filled & bar);
	}
}

void BSlider::DrawHashMarks()
{
	// Spacing divides by the count less one, so a single mark would divide by zero.
	if (fHashMarks == B_HASH_MARKS_NONE || fHashMarkCount < 2)
		return;
	BView* view = fOffscreen;
	BRect frame = HashMarksFrame();
	BRect bar = BarFrame();
	view->SetHighColor(fBarColor);
	for (int32 i = 0; i < fHashMarkCount; i++) {
		// Five marks on a bar from 12 to 188 fall at 12, 56, 100, 144 and 188, where the thumb's
		// centre stands at each quarter.
		float x = std::floor(frame.left + frame.Width() * i / (fHashMarkCount - 1));
		if (fHashMarks & B_HASH_MARKS_TOP)
			view->StrokeLine(BPoint(x, frame.top), BPoint(x, bar.top - 1));
		if (fHashMarks & B_HASH_MARKS_BOTTOM)
			view->StrokeLine(BPoint(x, bar.bottom + 1), BPoint(x, frame.bottom));
	}
}

void BSlider::DrawThumb()
{
	BView* view = fOffscreen;
	BRect thumb = ThumbFrame();
	rgb_color text = IsDark(view->LowColor()) ? kLightText : kDarkText;
	if (fStyle == B_TRIANGLE_THUMB) {
		float mid = std::floor((thumb.left + thumb.right) / 2);
		view->SetHighColor(text);
		for (float y = thumb.top; y <= thumb.bottom; y++) {
			// Rows widen from a single pixel at the top to just under half the thumb's width on
			// either side at the bottom.
			float half = std::floor((y - thumb.top) * (kThumbWidth / 2) / kThumbHeight);
			view->StrokeLine(BPoint(mid - half, y), BPoint(mid + half, y));
		}
		return;
	}
	view->SetHighColor(fBarColor);
	view->FillRect(thumb);
	view->SetHighColor(text);
	view->StrokeRect(thumb);
}

void BSlider::DrawFocusMark()
{
	if (!IsFocus())
		return;
	BRect thumb = ThumbFrame();
	fOffscreen->SetHighColor(ui_color(B_KEYBOARD_NAVIGATION_COLOR));
	fOffscreen->StrokeLine(BPoint(thumb.left, thumb.bottom), BPoint(thumb.right, thumb.bottom));
}

void BSlider::DrawText()
{
	BView* view = fOffscreen;
	font_height height;
	view->GetFontHeight(&height);
	float baseline = std::ceil(height.ascent);
	view->SetHighColor(IsDark(view->LowColor()) ? kLightText : kDarkText);
	if (Label() != nullptr)
		view->DrawString(Label(), BPoint(2, baseline));
	if (!fMaxLabel.empty()) {
		float width = view->StringWidth(fMaxLabel.c_str());
		view->DrawString(fMaxLabel.c_str(), BPoint(Bounds().right - 2 - width, baseline));
	}
	// The lower limit's label shares its place with the main label, so it gives way when there is
	// one.
	if (!fMinLabel.empty() && Label() == nullptr)
		view->DrawString(fMinLabel.c_str(), BPoint(2, baseline));
}

void BSlider::SetValue(int32 value)
{
	// Clamping here covers callers that pass any number, including SetPosition and the keys.
	BControl::SetValue(std::clamp(value, fMinValue, fMaxValue));
}

void BSlider::SetPosition(float position)
{
	double p = std::clamp((double)position, 0.0, 1.0);
	// The span is taken in double, as an integer difference of wide limits could overflow. With
	// limits -10 and 30, position 0.25 gives -10 + 10 = 0.
	SetValue(fMinValue + (int32)std::lround(p * ((double)fMaxValue - fMinValue)));
}

float BSlider::Position() const
{
	if (fMaxValue == fMinValue)
		return 0;
	return (float)(Value() - fMinValue) / (float)(fMaxValue - fMinValue);
}

// The inverse of the thumb's placement: on a bar from 12 to 188 with limits 0 to 100, x = 100
// gives 88 / 176 and so 50. Points past either end give that limit.
int32 BSlider::ValueForPoint(BPoint where) const
{
	BRect bar = BarFrame();
	if (bar.Width() <= 0)
		return fMinValue;
	double p = std::clamp((where.x - bar.left) / (double)bar.Width(), 0.0, 1.0);
	return fMinValue + (int32)std::lround(p * ((double)fMaxValue - fMinValue));
}

void BSlider::GetLimits(int32* minimum, int32* maximum) const
{
	if (minimum != nullptr)
		*minimum = fMinValue;
	if (maximum != nullptr)
		*maximum = fMaxValue;
}

void BSlider::SetValueFromDrag(int32 value)
{
	// Clamped before the comparison, so dragging on past a limit sends no repeated messages.
	value = std::clamp(value, fMinValue, fMaxValue);
	if (value == Value())
		return;
	SetValue(value);
	if (fModificationMessage != nullptr)
		Invoke(fModificationMessage);
}

void BSlider::MouseDown(BPoint where)
{
	if (!IsEnabled())
		return;
	fDragging = true;
	fClickedSinceFocus = true;
	fValueAtPress = Value();
	// A press on the thumb moves it by the pointer's travel, not to the pointer.
	BRect thumb = ThumbFrame();
	// The offset is taken from the thumb's exact centre (its frame is on whole pixels), so
	// that a press and release without moving leaves the value as it was.
	const BRect bar = BarFrame();
	// A press beside the thumb has no offset, so the thumb's centre jumps to the pointer.
	fGrabOffset = thumb.Contains(where)
		? where.x - (bar.left + Position() * std::max(0.0f, bar.Width())) : 0;
	SetMouseEventMask(B_POINTER_EVENTS, B_LOCK_WINDOW_FOCUS | B_NO_POINTER_HISTORY);
	SetValueFromDrag(ValueForPoint(BPoint(where.x - fGrabOffset, where.y)));
}

void BSlider::MouseMoved(BPoint where, uint32, const BMessage*)
{
	if (!fDragging)
		return;
	SetValueFromDrag(ValueForPoint(BPoint(where.x - fGrabOffset, where.y)));
}

void BSlider::MouseUp(BPoint where)
{
	if (!fDragging)
		return;
	SetValueFromDrag(ValueForPoint(BPoint(where.x - fGrabOffset, where.y)));
	fDragging = false;
	// Compared with the value at the press, so a drag that returns to its start sends no final
	// message, though modification messages went out on the way.
	if (Value() != fValueAtPress)
		Invoke();
}

void BSlider::KeyDown(const char* bytes, int32 numBytes)
{
	if (numBytes != 1 || !IsEnabled()) {
		BView::KeyDown(bytes, numBytes);
		return;
	}
	// After a click the arrows, Home and End are passed to the base view instead of moving the
	// slider, until the focus changes.
	if (fClickedSinceFocus) {
		switch (bytes[0]) {
			case B_LEFT_ARROW:
			case B_DOWN_ARROW:
			case B_RIGHT_ARROW:
			case B_UP_ARROW:
			case B_HOME:
			case B_END:
				BView::KeyDown(bytes, numBytes);
				return;
			default:
				break;
		}
	}
	int32 value = Value();
	switch (bytes[0]) {
		case B_LEFT_ARROW:
		case B_DOWN_ARROW:
			value = std::max(fMinValue, value - fKeyIncrement);
			break;
		case B_RIGHT_ARROW:
		case B_UP_ARROW:
			value = std::min(fMaxValue, value + fKeyIncrement);
			break;
		case B_HOME:
			value = fMinValue;
			break;
		case B_END:
			value = fMaxValue;
			break;
		default:
			BView::KeyDown(bytes, numBytes);
			return;
	}
	// A key pressed at the limit changes nothing and sends nothing.
	if (value != Value()) {
		SetValue(value);
		Invoke();
	}
}

void BSlider::MakeFocus(bool focus)
{
	// A click gives the focus first and then presses: only a focus taken otherwise (Tab, or
	// the program) brings the keys back to the slider.
	fClickedSinceFocus = false;
	BControl::MakeFocus(focus);
}

// Takes ownership of the message and deletes the one before; passing the current one again keeps
// it, and null stops the messages during drags.
void BSlider::SetModificationMessage(BMessage* message)
{
	if (message != fModificationMessage)
		delete fModificationMessage;
	fModificationMessage = message;
}

void BSlider::SetKeyIncrementValue(int32 increment)
{
	// Zero would leave the arrow keys dead and a negative step would reverse them.
	fKeyIncrement = std::max<int32>(1, increment);
}

void BSlider::SetHashMarks(hash_mark_location where)
{
	fHashMarks = where;
	if (Window() != nullptr)
		Invalidate();
}

void BSlider::SetHashMarkCount(int32 count)
{
	fHashMarkCount = std::max<int32>(0, count);
	if (Window() != nullptr)
		Invalidate();
}

void BSlider::SetLimitLabels(const char* minLabel, const char* maxLabel)
{
	// Null is stored as an empty string, and the getters turn empty back into null, so the two
	// mean the same.
	fMinLabel = minLabel != nullptr ? minLabel : "";
	fMaxLabel = maxLabel != nullptr ? maxLabel : "";
	if (Window() != nullptr)
		Invalidate();
}

const char* BSlider::MinLimitLabel() const
{
	return fMinLabel.empty() ? nullptr : fMinLabel.c_str();
}

const char* BSlider::MaxLimitLabel() const
{
	return fMaxLabel.empty() ? nullptr : fMaxLabel.c_str();
}

void BSlider::SetStyle(thumb_style style)
{
	fStyle = style;
	if (Window() != nullptr)
		Invalidate();
}

void BSlider::SetBarColor(rgb_color color)
{
	fBarColor = color;
	if (Window() != nullptr)
		Invalidate();
}

void BSlider::UseFillColor(bool useFill, const rgb_color* color)
{
	fUseFillColor = useFill;
	// Without a colour the earlier fill colour stays, at first the default bar grey.
	if (color != nullptr)
		fFillColor = *color;
	if (Window() != nullptr)
		Invalidate();
}

bool BSlider::FillColor(rgb_color* color) const
{
	// The caller's colour is left untouched while no fill is in use, so the result must be checked
	// first.
	if (color != nullptr && fUseFillColor)
		*color = fFillColor;
	return fUseFillColor;
}
