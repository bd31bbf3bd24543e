// The help window: every key and mouse action (HelpText.h) in the program's font and colours,
// scrolled with the arrow and page keys or the mouse wheel when taller than the window.
// Escape or F1 (or ?) closes it; closing it only hides it.
#pragma once

#include <View.h>
#include <Window.h>

#include <string>
#include <utility>
#include <vector>

class HelpView : public BView {
public:
	// Window thread.
	explicit HelpView(BRect frame);

	void AttachedToWindow() override;
	void Draw(BRect updateRect) override;
	void KeyDown(const char* bytes, int32 numBytes) override;

	// Window thread, window locked. The knobs MIDI learn bound and what each moves, listed
	// after the tables (nothing when there are none).
	void SetBindings(const std::vector<std::pair<std::string, std::string>>& bindings);
	// Window thread, window locked. Scrolls by `dy` pixels, kept within the text.
	void ScrollText(float dy);
	float ScrollOffset() const { return fTop; }
	float TextHeight() const { return fHeight; }
	// The laid-out text, one entry per drawn line (for tests): "what" and "does" parts.
	struct Line {
		std::string what;
		std::string does;
		bool heading;
	};
	const std::vector<Line>& Lines() const { return fLines; }

	static constexpr float kLineHeight = 14;

private:
	void Layout();
	float MaxTop() const;

	std::vector<Line> fLines;
	std::vector<std::pair<std::string, std::string>> fBindings;
	float fTop = 0;
	float fHeight = 0;
	float fDoesLeft = 0;  // x of the second column
};

class HelpWindow : public BWindow {
public:
	// Application thread.
	explicit HelpWindow(BPoint leftTop);

	// Window thread: the mouse wheel scrolls.
	void MessageReceived(BMessage* message) override;
	// Window thread: hides and returns false; the window stays for the next F1.
	bool QuitRequested() override;
	// Window thread: F1 or '?' hides the window again.
	void DispatchMessage(BMessage* message, BHandler* target) override;

	HelpView* View() const { return fView; }

	static constexpr float kWidth = 600;
	static constexpr float kHeight = 420;

private:
	HelpView* fView;
};
