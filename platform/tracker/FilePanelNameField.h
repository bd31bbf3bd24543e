// The save panel's name field: one line of text the user types the file's name (or a path to
// it) into. A caret marks where typing goes and a selection, shown in red, is replaced by what
// is typed; a proposed name comes with its stem selected, so that typing a name keeps the
// ending. Left and Right move the caret, Home and End send it to either end, Backspace and
// Delete take back the selection or one character, Enter confirms and Escape cancels the
// panel, up and down move the list's selection.
#pragma once

#include <View.h>

#include <algorithm>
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
	// Replaces the text (control characters left out) with the caret at its end and nothing
	// selected.
	void SetText(const std::string& text);
	// The same, with the name's stem selected: all before its last '.' (unless the name starts
	// there), else the whole name.
	void ProposeName(const std::string& name);
	// The selection as byte offsets, start <= end; equal when nothing is selected (the caret).
	int32 SelectionStart() const { return (int32)std::min(fAnchor, fCaret); }
	int32 SelectionEnd() const { return (int32)std::max(fAnchor, fCaret); }

private:
	void Insert(const char* bytes, size_t size);
	// Removes the selection; false when there was none.
	bool EraseSelection();
	size_t PreviousCharacter(size_t offset) const;
	size_t NextCharacter(size_t offset) const;

	FilePanelWindow* fPanelWindow;
	std::string fText;
	size_t fAnchor = 0;  // the selection runs from here to the caret
	size_t fCaret = 0;
};
