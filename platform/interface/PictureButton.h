// A button drawn with pictures.
//
// One-state button: shows the "on" picture while the mouse button is held inside it and sends
// its message when released inside. Two-state button: each click flips the value between 0
// ("off" picture) and 1 ("on" picture) and sends the message. SetValue shows the matching
// picture at once.
//
// The button keeps its own copies of the pictures handed to it; the caller still owns the
// originals and may delete them right after construction.
#pragma once

#include <Control.h>
#include <Picture.h>

enum {
	B_ONE_STATE_BUTTON = 0,
	B_TWO_STATE_BUTTON = 1,
};

class BPictureButton : public BControl {
public:
	// Any thread, before the button is added to a window. Takes ownership of `message`.
	BPictureButton(BRect frame, const char* name, BPicture* off, BPicture* on,
		BMessage* message, uint32 behavior = B_ONE_STATE_BUTTON,
		uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
		uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
	~BPictureButton() override;

	// Window thread, window locked.
	// Adopts the parent's view colour as its view and low colour: a face recorded without a
	// low colour of its own blends its text against the ground it sits on.
	void AttachedToWindow() override;
	void Draw(BRect updateRect) override;
	void MouseDown(BPoint where) override;
	void MouseUp(BPoint where) override;
	void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) override;
	// Window thread: space or Enter acts like a click.
	void KeyDown(const char* bytes, int32 numBytes) override;

	// Window thread, window locked (or before attaching). Each copies the picture (nullptr clears).
	virtual void SetEnabledOn(BPicture* picture);
	virtual void SetEnabledOff(BPicture* picture);
	virtual void SetDisabledOn(BPicture* picture);
	virtual void SetDisabledOff(BPicture* picture);
	BPicture* EnabledOn() const { return fEnabledOn; }
	BPicture* EnabledOff() const { return fEnabledOff; }
	BPicture* DisabledOn() const { return fDisabledOn; }
	BPicture* DisabledOff() const { return fDisabledOff; }

	// Window thread, window locked.
	virtual void SetBehavior(uint32 behavior);
	uint32 Behavior() const { return fBehavior; }

	// Window thread, window locked (or before attaching): sets the value and redraws.
	void SetValue(int32 value) override;
	status_t Invoke(BMessage* message = nullptr) override;

private:
	void Click();
	bool ShowsOn() const;

	BPicture* fEnabledOn;
	BPicture* fEnabledOff;
	BPicture* fDisabledOn;
	BPicture* fDisabledOff;
	uint32 fBehavior;
	bool fPressed;  // a press is held inside the button
};
