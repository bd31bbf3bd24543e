// The save panel's name field: one line of text the user types the file's name into. Printable
// keys add to the end, Backspace takes the last character back, Enter confirms and Escape
// cancels the panel, up and down move the list's selection. '/' cannot be typed: a name is a
// name, never a path.
#pragma once

#include <View.h>

#include <string>

class FilePanelWindow;

class FilePanelNameField : public BView {
public:
	// Any thread, before it is added to the panel window.
	FilePanelNameField(BRect frame, FilePanelWindow* panelWindow);

	// Window thread, window locked.
	void Draw(BRect updateRect) override;
	void MouseDown(BPoint where) override;
	void KeyDown(const char* bytes, int32 numBytes) override;
	void MakeFocus(bool focus = true) override;

	// Window thread, window locked (or before attaching).
	const std::string& Text() const { return fText; }
	void SetText(const std::string& text);

private:
	FilePanelWindow* fPanelWindow;
	std::string fText;
};
