// A status bar: how far a long task is. A line of text (the label, then the text, at the left;
// the trailing text, then the trailing label, at the right) above a bar that fills from the
// left as the value goes from 0 to the maximum (100 unless set). Drawn in the program's style:
// black ground, grey text, a green outline round the bar, the filled part in the bar colour
// (green unless set).
#pragma once

#include <View.h>

#include <string>

class BStatusBar : public BView {
public:
	// Any thread, before the bar is added to a window. The bar takes the frame's whole width and
	// sits below one line of text; the view's height should hold both (BarHeight() + 16).
	BStatusBar(BRect frame, const char* name, const char* label = nullptr,
		const char* trailingLabel = nullptr);

	// Window thread, window locked.
	void AttachedToWindow() override;
	void Draw(BRect updateRect) override;

	// Window thread with the window locked (or before attaching); each redraws the bar.
	// The value moves by `delta` / is set to `value`, kept within 0 and the maximum; a text
	// given (not nullptr) replaces the one shown.
	void Update(float delta, const char* text = nullptr, const char* trailingText = nullptr);
	void SetTo(float value, const char* text = nullptr, const char* trailingText = nullptr);
	// Back to 0 with empty texts and, where given, new labels.
	void Reset(const char* label = nullptr, const char* trailingLabel = nullptr);
	// A maximum above 0; the value is kept within it.
	void SetMaxValue(float max);
	void SetText(const char* text);
	void SetTrailingText(const char* text);
	void SetBarColor(rgb_color color);
	void SetBarHeight(float height);

	float CurrentValue() const { return fValue; }
	float MaxValue() const { return fMax; }
	const char* Label() const { return fLabel.c_str(); }
	const char* TrailingLabel() const { return fTrailingLabel.c_str(); }
	const char* Text() const { return fText.c_str(); }
	const char* TrailingText() const { return fTrailingText.c_str(); }
	rgb_color BarColor() const { return fBarColor; }
	float BarHeight() const { return fBarHeight; }
	// Window thread, window locked: the bar's outline, and the part of it filled now, in view
	// coordinates (the filled part is invalid while the value is 0).
	BRect BarFrame() const;
	BRect FilledFrame() const;

private:
	void Changed();

	std::string fLabel;
	std::string fTrailingLabel;
	std::string fText;
	std::string fTrailingText;
	float fValue;
	float fMax;
	rgb_color fBarColor;
	float fBarHeight;
};
