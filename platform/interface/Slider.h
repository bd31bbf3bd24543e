// A horizontal slider: a bar with a thumb that the user drags or moves with the arrow keys.
//
// The value runs from the minimum to the maximum; the position is the same as a fraction,
// (value - min) / (max - min), from 0.0 to 1.0. While the user drags, every change of value sends
// the modification message; releasing the mouse sends the slider's own message (when the value
// changed since the press). With the focus, the left/down and right/up arrows move the value by
// KeyIncrementValue() (default 1) and send the message; Home and End go to the limits. A slider
// that took the focus from a click passes those keys on to its parent instead (the keyboard
// stays with what the window's keys act on); one reached with Tab keeps them.
//
// Drawing: Draw() calls DrawSlider(), which clears OffscreenView() to the view colour and calls,
// in this order, DrawBar(), DrawHashMarks(), DrawText(), DrawThumb() and DrawFocusMark() on it
// (the thumb comes after the text so that it stays visible where they overlap), then copies the
// finished picture into the slider. The hooks draw on OffscreenView() in slider coordinates.
// Subclasses replace the hooks to restyle the slider; the mouse, keys, values and messages stay.
//
// Layout: the thumb is a block 24 px wide and 12 px high resting on the bottom edge of the
// slider; the bar is 3 px high with its lower row two rows above the bottom edge, running between
// the thumb's centres at the two limits. The label is drawn at the top left. A slider adopts its
// parent's view colour when attached.
#pragma once

#include <Control.h>

#include <atomic>
#include <string>

class BBitmap;

enum thumb_style {
	B_BLOCK_THUMB,
	B_TRIANGLE_THUMB,
};

enum hash_mark_location {
	B_HASH_MARKS_NONE = 0,
	B_HASH_MARKS_TOP = 1,
	B_HASH_MARKS_LEFT = 1,
	B_HASH_MARKS_BOTTOM = 2,
	B_HASH_MARKS_RIGHT = 2,
	B_HASH_MARKS_BOTH = 3,
};

class BSlider : public BControl {
public:
	// Any thread, before the slider is added to a window. Takes ownership of `message`.
	BSlider(BRect frame, const char* name, const char* label, BMessage* message,
		int32 minValue, int32 maxValue, thumb_style thumbType = B_BLOCK_THUMB,
		uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
		uint32 flags = B_NAVIGABLE | B_WILL_DRAW | B_FRAME_EVENTS);
	~BSlider() override;

	// Window thread, window locked.
	void AttachedToWindow() override;
	void AllAttached() override;
	void Draw(BRect updateRect) override;
	void MouseDown(BPoint where) override;
	void MouseUp(BPoint where) override;
	void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) override;
	void KeyDown(const char* bytes, int32 numBytes) override;
	void MakeFocus(bool focus = true) override;

	// Window thread with the window locked (or before attaching). Clamped to the limits;
	// redraws when it changes. Sends no message.
	void SetValue(int32 value) override;
	// Window thread with the window locked (or before attaching). Sets the value nearest to
	// min + position * (max - min); position is clamped to 0.0 .. 1.0. Sends no message.
	virtual void SetPosition(float position);
	// Any thread.
	float Position() const;

	// Window thread with the window locked. The value a press or drag at `where` would give.
	virtual int32 ValueForPoint(BPoint where) const;

	void GetLimits(int32* minimum, int32* maximum) const;
	int32 MinValue() const { return fMinValue; }
	int32 MaxValue() const { return fMaxValue; }

	// The message sent on every change while dragging. Takes ownership; nullptr removes it.
	// Window thread with the window locked (or before attaching).
	virtual void SetModificationMessage(BMessage* message);
	BMessage* ModificationMessage() const { return fModificationMessage; }

	virtual void SetKeyIncrementValue(int32 increment);
	int32 KeyIncrementValue() const { return fKeyIncrement; }

	virtual void SetHashMarks(hash_mark_location where);
	hash_mark_location HashMarks() const { return fHashMarks; }
	virtual void SetHashMarkCount(int32 count);
	int32 HashMarkCount() const { return fHashMarkCount; }

	virtual void SetLimitLabels(const char* minLabel, const char* maxLabel);
	const char* MinLimitLabel() const;
	const char* MaxLimitLabel() const;

	virtual void SetStyle(thumb_style style);
	thumb_style Style() const { return fStyle; }

	virtual void SetBarColor(rgb_color color);
	rgb_color BarColor() const { return fBarColor; }
	virtual void UseFillColor(bool useFill, const rgb_color* color = nullptr);
	bool FillColor(rgb_color* color) const;

	// Drawing, window thread with the window locked. The hooks draw on OffscreenView().
	virtual void DrawSlider();
	virtual void DrawBar();
	virtual void DrawHashMarks();
	virtual void DrawThumb();
	virtual void DrawFocusMark();
	virtual void DrawText();

	// Frames in slider coordinates, valid whenever the slider has a size.
	virtual BRect BarFrame() const;
	virtual BRect HashMarksFrame() const;
	virtual BRect ThumbFrame() const;

	// The view the hooks draw on: off the window, the size of the slider, with its own pixels.
	// Its Window() is the slider's window (lock that before drawing from outside a hook). nullptr
	// until the slider is attached to a window.
	BView* OffscreenView() const { return fOffscreen; }

	static constexpr float kThumbWidth = 24;
	static constexpr float kThumbHeight = 12;
	static constexpr float kBarThickness = 3;

private:
	void SetValueFromDrag(int32 value);
	void PrepareOffscreen();

	int32 fMinValue;
	int32 fMaxValue;
	int32 fKeyIncrement;
	int32 fHashMarkCount;
	hash_mark_location fHashMarks;
	thumb_style fStyle;
	rgb_color fBarColor;
	rgb_color fFillColor;
	bool fUseFillColor;
	std::string fMinLabel;
	std::string fMaxLabel;
	BMessage* fModificationMessage;
	BView* fOffscreen;
	bool fDragging;
	int32 fValueAtPress;
	float fGrabOffset;  // pointer x minus thumb centre when the press hit the thumb
	bool fClickedSinceFocus = false;  // the arrows, Home and End go to the parent
};
