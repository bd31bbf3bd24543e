#include "FilePanelNameField.h"

#include "FilePanelWindow.h"

#include <ControlButton.h>
#include <InterfaceDefs.h>

#include <algorithm>

namespace {

constexpr rgb_color kGround = {0, 0, 0, 0};
constexpr rgb_color kText = {200, 200, 200, 0};
constexpr rgb_color kIdle = {100, 255, 100, 0};
constexpr rgb_color kFocus = {255, 0, 0, 0};

bool IsContinuation(char c)
{
	return ((uint8)c & 0xc0) == 0x80;
}

}  // namespace

FilePanelNameField::FilePanelNameField(BRect frame, FilePanelWindow* panelWindow)
	:
	BView(frame, "nameField", B_FOLLOW_LEFT | B_FOLLOW_BOTTOM, B_WILL_DRAW | B_NAVIGABLE),
	fPanelWindow(panelWindow)
{
	BFont font = ControlButton::ButtonFont();
	SetFont(&font, B_FONT_ALL);
	SetViewColor(kGround);
	SetLowColor(kGround);
}

void FilePanelNameField::Draw(BRect)
{
	BRect bounds = Bounds();
	SetHighColor(IsFocus() ? kFocus : kIdle);
	StrokeRect(bounds);
	// The caret stays in view: the text scrolls left, a character at a time, when it would
	// pass the right edge.
	float room = bounds.Width() - 10;
	size_t start = 0;
	while (start < fCaret && StringWidth(fText.c_str() + start, (int32)(fCaret - start)) > room)
		start = NextCharacter(start);
	const float baseline = bounds.bottom - 5;
	const size_t from = std::max(start, (size_t)SelectionStart());
	const size_t to = std::max(from, (size_t)SelectionEnd());
	MovePenTo(4, baseline);
	SetHighColor(kText);
	DrawString(fText.c_str() + start, (int32)(from - start));
	if (to > from) {
		// The selection: black on red.
		BPoint pen = PenLocation();
		float width = StringWidth(fText.c_str() + from, (int32)(to - from));
		SetHighColor(kFocus);
		FillRect(BRect(pen.x, 3, pen.x + width - 1, bounds.bottom - 3));
		SetLowColor(kFocus);
		SetHighColor(kGround);
		DrawString(fText.c_str() + from, (int32)(to - from));
		SetLowColor(kGround);
		SetHighColor(kText);
	}
	DrawString(fText.c_str() + to);
	// A selection stands for the caret: what is typed goes there.
	if (IsFocus() && to == from) {
		float x = 4 + StringWidth(fText.c_str() + start, (int32)(fCaret - start)) + 1;
		SetHighColor(kText);
		StrokeLine(BPoint(x, 3), BPoint(x, bounds.bottom - 3));
	}
}

void FilePanelNameField::MouseDown(BPoint)
{
	MakeFocus(true);
}

void FilePanelNameField::MakeFocus(bool focus)
{
	BView::MakeFocus(focus);
	Invalidate();
}

size_t FilePanelNameField::PreviousCharacter(size_t offset) const
{
	if (offset == 0)
		return 0;
	offset--;
	while (offset > 0 && IsContinuation(fText[offset]))
		offset--;
	return offset;
}

size_t FilePanelNameField::NextCharacter(size_t offset) const
{
	if (offset >= fText.size())
		return fText.size();
	offset++;
	while (offset < fText.size() && IsContinuation(fText[offset]))
		offset++;
	return offset;
}

bool FilePanelNameField::EraseSelection()
{
	if (fAnchor == fCaret)
		return false;
	size_t from = SelectionStart();
	fText.erase(from, SelectionEnd() - from);
	fAnchor = fCaret = from;
	return true;
}

void FilePanelNameField::Insert(const char* bytes, size_t size)
{
	EraseSelection();
	fText.insert(fCaret, bytes, size);
	fCaret += size;
	fAnchor = fCaret;
}

void FilePanelNameField::KeyDown(const char* bytes, int32 numBytes)
{
	if (numBytes <= 0)
		return;
	uint8 first = (uint8)bytes[0];
	if (numBytes == 1) {
		switch (first) {
			case B_ENTER:
				fPanelWindow->Confirm();
				return;
			case B_ESCAPE:
				fPanelWindow->Cancel();
				return;
			case B_BACKSPACE:
				if (!EraseSelection() && fCaret > 0) {
					// One character, however many bytes it took.
					size_t from = PreviousCharacter(fCaret);
					fText.erase(from, fCaret - from);
					fAnchor = fCaret = from;
				}
				Invalidate();
				return;
			case B_DELETE:
				if (!EraseSelection() && fCaret < fText.size())
					fText.erase(fCaret, NextCharacter(fCaret) - fCaret);
				Invalidate();
				return;
			case B_LEFT_ARROW:
				fCaret = fAnchor != fCaret ? (size_t)SelectionStart() : PreviousCharacter(fCaret);
				fAnchor = fCaret;
				Invalidate();
				return;
			case B_RIGHT_ARROW:
				fCaret = fAnchor != fCaret ? (size_t)SelectionEnd() : NextCharacter(fCaret);
				fAnchor = fCaret;
				Invalidate();
				return;
			case B_HOME:
			case B_END:
				fAnchor = fCaret = first == B_HOME ? 0 : fText.size();
				Invalidate();
				return;
			case B_UP_ARROW:
			case B_DOWN_ARROW:
				fPanelWindow->MoveSelection(first == B_UP_ARROW ? -1 : 1, false);
				return;
			default:
				break;
		}
	}
	if (first < 0x20 || first == 0x7f || (modifiers() & B_COMMAND_KEY) != 0) {
		BView::KeyDown(bytes, numBytes);
		return;
	}
	Insert(bytes, (size_t)numBytes);
	Invalidate();
}

void FilePanelNameField::SetText(const std::string& text)
{
	fText.clear();
	for (char c : text) {
		if ((uint8)c >= 0x20 && c != 0x7f)
			fText += c;
	}
	fAnchor = fCaret = fText.size();
	Invalidate();
}

void FilePanelNameField::ProposeName(const std::string& name)
{
	SetText(name);
	size_t dot = fText.rfind('.');
	fAnchor = 0;
	fCaret = dot != std::string::npos && dot > 0 ? dot : fText.size();
	Invalidate();
}
