// A small field for typing a tempo in BPM. Hidden until opened; it takes the keyboard while
// open: digits and '.' type, Backspace erases, Enter sets the tempo, Escape (or the focus
// moving elsewhere) closes it without a change. A tempo the window refuses leaves the field
// open with the reason in red.
#pragma once

#include <View.h>

#include <functional>
#include <string>

// Parses `text` as a tempo of kLowestTempo to kHighestTempo BPM. False with a message for
// the user in `error` otherwise.
bool parse_tempo(const std::string& text, double* tempo, std::string* error);

class TempoEntry : public BView {
public:
	// Window thread, window locked: sets the tempo typed; false with the reason in `error`.
	using Commit = std::function<bool(double tempo, std::string* error)>;

	// Any thread, before the view is added to a window.
	TempoEntry(BRect frame, Commit commit);

	// Window thread, window locked. Shows the field, empty, with the keyboard; the focus goes
	// back to `returnFocus` (may be null) when it closes.
	void Open(BView* returnFocus);
	bool IsOpen() const { return !IsHidden(); }
	const std::string& Text() const { return fText; }
	const std::string& Error() const { return fError; }

	void AttachedToWindow() override;
	void KeyDown(const char* bytes, int32 numBytes) override;
	void MakeFocus(bool focus = true) override;
	void Draw(BRect updateRect) override;

	// The longest text typed ("999.999" and a little more).
	static constexpr size_t kMaxLength = 8;

private:
	void Close();

	Commit fCommit;
	BView* fReturnFocus = nullptr;
	std::string fText;
	std::string fError;
	bool fClosing = false;
};
