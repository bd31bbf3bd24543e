/*
 * Runs a button whose face is one of four owned pictures, chosen at each draw from the value, the
 * held press and the enabled state. Mouse handlers track the press in fPressed and redraw when it
 * changes; a release inside, or a key, goes through Click, which updates the value of a two-state
 * button before invoking.
 */
#include <PictureButton.h>

#include <Window.h>

namespace {

BPicture* CopyOf(const BPicture* picture)
{
	return picture != nullptr ? new BPicture(*picture) : nullptr;
}

void Replace(BPicture*& slot, const BPicture* picture)
{
	// Copying before deleting keeps this correct when the caller passes the very picture the slot
	// already holds.
	BPicture* copy = CopyOf(picture);
	delete slot;
	slot = copy;
}

}  // namespace

BPictureButton::BPictureButton(BRect frame, const char* name, BPicture* off, BPicture* on,
	BMessage* message, uint32 behavior, uint32 resizingMode, uint32 flags)
	:
	BControl(frame, name, nullptr, message, resizingMode, flags),
	fEnabledOn(CopyOf(on)),
	fEnabledOff(CopyOf(off)),
	fDisabledOn(nullptr),
	fDisabledOff(nullptr),
	fBehavior(behavior),
	fPressed(false)
{
}

BPictureButton::~BPictureButton()
{
	delete fEnabledOn;
	delete fEnabledOff;
	delete fDisabledOn;
	delete fDisabledOff;
}

void BPictureButton::AttachedToWindow()
{
	if (Parent() != nullptr && Parent()->ViewColor() != B_TRANSPARENT_COLOR) {
		SetViewColor(Parent()->ViewColor());
		SetLowColor(Parent()->ViewColor());
	}
	BControl::AttachedToWindow();
}

bool BPictureButton::ShowsOn() const
{
	if (fBehavior == B_ONE_STATE_BUTTON)
		return fPressed;
	// A two-state button previews its other face while the press is held inside.
	bool on = Value() != B_CONTROL_OFF;
	// With value 1, a held press shows the "off" face; releasing inside makes the value 0, so that
	// face simply stays.
	return fPressed ? !on : on;
}

void BPictureButton::Draw(BRect)
{
	bool on = ShowsOn();
	const BPicture* picture = on ? fEnabledOn : fEnabledOff;
	if (!IsEnabled()) {
		const BPicture* disabled = on ? fDisabledOn : fDisabledOff;
		// Without a disabled picture, the enabled face for the same state is drawn.
		if (disabled != nullptr)
			picture = disabled;
	}
	if (picture != nullptr)
		DrawPicture(picture, B_ORIGIN);
}

void BPictureButton::MouseDown(BPoint)
{
	if (!IsEnabled())
		return;
	SetTracking(true);
	fPressed = true;
	// Pointer events keep coming while the button is held, so leaving and re-entering the bounds
	// can be followed.
	SetMouseEventMask(B_POINTER_EVENTS, B_LOCK_WINDOW_FOCUS);
	Invalidate();
}

void BPictureButton::MouseMoved(BPoint where, uint32, const BMessage*)
{
	if (!IsTracking())
		return;
	bool inside = Bounds().Contains(where);
	if (inside != fPressed) {
		fPressed = inside;
		Invalidate();
	}
}

void BPictureButton::MouseUp(BPoint where)
{
	if (!IsTracking())
		return;
	SetTracking(false);
	// Cleared before Click: a press still set would make ShowsOn invert the value just flipped.
	fPressed = false;
	if (Bounds().Contains(where))
		Click();
	Invalidate();
}

void BPictureButton::KeyDown(const char* bytes, int32 numBytes)
{
	if (numBytes > 0 && IsEnabled() && (bytes[0] == B_SPACE || bytes[0] == B_ENTER)) {
		Click();
		return;
	}
	BView::KeyDown(bytes, numBytes);
}

void BPictureButton::Click()
{
	if (fBehavior == B_TWO_STATE_BUTTON)
		SetValue(Value() == B_CONTROL_OFF ? B_CONTROL_ON : B_CONTROL_OFF);
	// The new value is already set when the message goes out.
	Invoke();
}

void BPictureButton::SetEnabledOn(BPicture* picture)
{
	Replace(fEnabledOn, picture);
	if (Window() != nullptr)
		Invalidate();
}

void BPictureButton::SetEnabledOff(BPicture* picture)
{
	Replace(fEnabledOff, picture);
	if (Window() != nullptr)
		Invalidate();
}

void BPictureButton::SetDisabledOn(BPicture* picture)
{
	Replace(fDisabledOn, picture);
	if (Window() != nullptr)
		Invalidate();
}

void BPictureButton::SetDisabledOff(BPicture* picture)
{
	Replace(fDisabledOff, picture);
	if (Window() != nullptr)
		Invalidate();
}

void BPictureButton::SetBehavior(uint32 behavior)
{
	fBehavior = behavior;
	if (Window() != nullptr)
		Invalidate();
}

void BPictureButton::SetValue(int32 value)
{
	// Any nonzero value is stored as B_CONTROL_ON, so the value has just two states to flip
	// between.
	BControl::SetValue(value != B_CONTROL_OFF ? B_CONTROL_ON : B_CONTROL_OFF);
}

status_t BPictureButton::Invoke(BMessage* message)
{
	return BControl::Invoke(message);
}
