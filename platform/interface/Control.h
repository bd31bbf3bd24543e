// A control: a view with a label, an integer value, an enabled state and a message that it sends
// to a target when invoked.
//
// Invoke() posts a copy of the message with these fields added: "when" (int64, system_time()),
// "source" (pointer, the control) and "be:value" (int32, the value). Without a target set, the
// message goes to the control's window, which handles it in its MessageReceived.
#pragma once

#include <Message.h>
#include <Messenger.h>
#include <View.h>

#include <atomic>
#include <string>

class BHandler;
class BLooper;

enum {
	B_CONTROL_OFF = 0,
	B_CONTROL_ON = 1,
};

class BControl : public BView {
public:
	// Any thread, before the control is added to a window. Takes ownership of `message` (which
	// may be nullptr: then Invoke sends nothing).
	BControl(BRect frame, const char* name, const char* label, BMessage* message,
		uint32 resizingMode, uint32 flags);
	~BControl() override;

	// Window thread, window locked.
	void AttachedToWindow() override;
	void MakeFocus(bool focused = true) override;
	// Window thread: space or Enter toggles the value and invokes (for plain on/off controls).
	void KeyDown(const char* bytes, int32 numBytes) override;

	// Window thread with the window locked (or before attaching).
	virtual void SetLabel(const char* label);
	const char* Label() const;

	// Window thread with the window locked (or before attaching); redraws when it changes.
	virtual void SetValue(int32 value);
	// Any thread: the current value.
	int32 Value() const { return fValue.load(std::memory_order_relaxed); }

	// Window thread with the window locked. A disabled control ignores the mouse and keys.
	virtual void SetEnabled(bool enabled);
	bool IsEnabled() const { return fEnabled; }

	// The message. Window thread with the window locked (or before attaching). SetMessage takes
	// ownership and deletes the previous one; nullptr removes it.
	virtual status_t SetMessage(BMessage* message);
	BMessage* Message() const { return fMessage; }
	// The message's code, 0 without a message.
	uint32 Command() const;

	// The target. Window thread with the window locked (or before attaching). A handler must be
	// attached to a looper (or `looper` given); nullptr handler and looper mean "the window".
	virtual status_t SetTarget(const BHandler* handler, const BLooper* looper = nullptr);
	virtual status_t SetTarget(BMessenger messenger);
	// The target handler (nullptr until one is set or the control is attached), and its looper.
	BHandler* Target(BLooper** looper = nullptr) const;
	BMessenger Messenger() const;

	// Window thread with the window locked. Sends a copy of `message` (or of the control's own
	// message when nullptr) with "when" and "source" added. B_BAD_VALUE without any message,
	// B_BAD_PORT_ID when no target can be reached.
	virtual status_t Invoke(BMessage* message = nullptr);

protected:
	// Window thread. Sets the value without redrawing.
	void SetValueNoUpdate(int32 value);
	bool IsTracking() const { return fTracking; }
	void SetTracking(bool tracking) { fTracking = tracking; }

private:
	std::string fLabel;
	std::atomic<int32> fValue;
	bool fEnabled;
	bool fTracking;
	BMessage* fMessage;
	BMessenger fTarget;
	bool fTargetSet;
};
