/*
 * Keeps a control's label, value, enabled state and message, and sends a stamped copy of the
 * message to the target on Invoke(). The setters for label, value and enabled state return early
 * when nothing changes, and redraw only while attached to a window. The target becomes the window
 * on attaching, unless SetTarget() chose another first.
 */
#include <Control.h>

#include <Looper.h>
#include <OS.h>
#include <Window.h>

BControl::BControl(BRect frame, const char* name, const char* label, BMessage* message,
	uint32 resizingMode, uint32 flags)
	:
	BView(frame, name, resizingMode, flags),
	fLabel(label != nullptr ? label : ""),
	fValue(0),
	fEnabled(true),
	fTracking(false),
	fMessage(message),
	fTargetSet(false)
{
}

BControl::~BControl()
{
	delete fMessage;
}

void BControl::AttachedToWindow()
{
	// The window is the target until someone names another one.
	if (!fTargetSet)
		fTarget = BMessenger(Window());
	BView::AttachedToWindow();
}

void BControl::MakeFocus(bool focused)
{
	BView::MakeFocus(focused);
	// Controls show the focus in their drawing. When another view takes the focus, the window
	// has already moved it by the time this runs, so redraw whatever IsFocus() says.
	if (Window() != nullptr)
		Invalidate();
}

void BControl::KeyDown(const char* bytes, int32 numBytes)
{
	if (numBytes > 0 && fEnabled && (bytes[0] == B_SPACE || bytes[0] == B_ENTER)) {
		// The value changes before Invoke(), so "be:value" carries the new one. Any value other
		// than B_CONTROL_OFF, say 3, goes back to 0.
		SetValue(Value() == B_CONTROL_OFF ? B_CONTROL_ON : B_CONTROL_OFF);
		Invoke();
		return;
	}
	BView::KeyDown(bytes, numBytes);
}

void BControl::SetLabel(const char* label)
{
	std::string text = label != nullptr ? label : "";
	if (text == fLabel)
		return;
	fLabel = text;
	if (Window() != nullptr)
		Invalidate();
}

const char* BControl::Label() const
{
	return fLabel.empty() ? nullptr : fLabel.c_str();
}

void BControl::SetValue(int32 value)
{
	if (value == Value())
		return;
	SetValueNoUpdate(value);
	if (Window() != nullptr)
		Invalidate();
}

void BControl::SetValueNoUpdate(int32 value)
{
	// Relaxed order is enough because the number stands alone: no other data is published through
	// it.
	fValue.store(value, std::memory_order_relaxed);
}

void BControl::SetEnabled(bool enabled)
{
	if (enabled == fEnabled)
		return;
	fEnabled = enabled;
	if (Window() != nullptr)
		Invalidate();
}

status_t BControl::SetMessage(BMessage* message)
{
	// Passing the message already held must not delete it, or fMessage would dangle.
	if (message != fMessage)
		delete fMessage;
	fMessage = message;
	return B_OK;
}

uint32 BControl::Command() const
{
	return fMessage != nullptr ? fMessage->what : 0;
}

status_t BControl::SetTarget(const BHandler* handler, const BLooper* looper)
{
	if (handler == nullptr && looper == nullptr) {
		// With the flag cleared, AttachedToWindow() picks the window if there is none yet.
		fTargetSet = false;
		fTarget = Window() != nullptr ? BMessenger(Window()) : BMessenger();
		return B_OK;
	}
	status_t result = B_OK;
	BMessenger messenger(handler, looper, &result);
	// On failure the previous target stays in use.
	if (result != B_OK)
		return result;
	fTarget = messenger;
	fTargetSet = true;
	return B_OK;
}

status_t BControl::SetTarget(BMessenger messenger)
{
	fTarget = messenger;
	fTargetSet = true;
	return B_OK;
}

BHandler* BControl::Target(BLooper** looper) const
{
	BLooper* targetLooper = nullptr;
	BHandler* handler = fTarget.Target(&targetLooper);
	if (looper != nullptr)
		*looper = targetLooper;
	// A messenger to a looper's preferred handler names no handler: the looper is the target.
	return handler != nullptr ? handler : targetLooper;
}

BMessenger BControl::Messenger() const
{
	return fTarget;
}

status_t BControl::Invoke(BMessage* message)
{
	if (message == nullptr)
		message = fMessage;
	if (message == nullptr)
		return B_BAD_VALUE;

	// Stamping a copy leaves the caller's message, or fMessage, unchanged for the next call.
	BMessage copy(*message);
	// Adding to an existing field appends, so a message stamped earlier would otherwise carry two
	// values under these names, the stale one first.
	copy.RemoveName("when");
	copy.RemoveName("source");
	copy.RemoveName("be:value");
	copy.AddInt64("when", system_time());
	copy.AddPointer("source", this);
	copy.AddInt32("be:value", Value());
	if (!fTarget.IsValid())
		return B_BAD_PORT_ID;
	return fTarget.SendMessage(&copy);
}
