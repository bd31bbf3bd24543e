#include "FilePanelNameField.h"

#include "FilePanelWindow.h"

#include <ControlButton.h>
#include <InterfaceDefs.h>

namespace {

constexpr rgb_color kGround = {0, 0, 0, 0};
constexpr rgb_color kText = {200, 200, 200, 0};
constexpr rgb_color kIdle = {100, 255, 100, 0};
constexpr rgb_color kFocus = {255, 0, 0, 0};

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
	// The end of a long name stays in view: that is where the typing happens.
	float room = bounds.Width() - 10;
	size_t start = 0;
	while (start < fText.size() && StringWidth(fText.c_str() + start) > room) {
		start++;
		while (start < fText.size() && ((uint8)fText[start] & 0xc0) == 0x80)
			start++;
	}
	SetHighColor(kText);
	const char* shown = fText.c_str() + start;
	DrawString(shown, BPoint(4, bounds.bottom - 5));
	if (IsFocus()) {
		float x = 4 + StringWidth(shown) + 1;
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

void FilePanelNameField::KeyDown(const char* bytes, int32 numBytes)
{
	if (numBytes <= 0)
		return;
	uint8 first = (uint8)bytes[0];
	switch (first) {
		case B_ENTER:
			fPanelWindow->Confirm();
			return;
		case B_ESCAPE:
			fPanelWindow->Cancel();
			return;
		case B_BACKSPACE:
			if (!fText.empty()) {
				// One character, however many bytes it took.
				size_t end = fText.size() - 1;
				while (end > 0 && ((uint8)fText[end] & 0xc0) == 0x80)
					end--;
				fText.erase(end);
				Invalidate();
			}
			return;
		case B_UP_ARROW:
		case B_DOWN_ARROW:
			fPanelWindow->MoveSelection(first == B_UP_ARROW ? -1 : 1, false);
			return;
		default:
			break;
	}
	if (first < 0x20 || first == 0x7f || first == '/') {
		BView::KeyDown(bytes, numBytes);
		return;
	}
	fText.append(bytes, (size_t)numBytes);
	Invalidate();
}

void FilePanelNameField::SetText(const std::string& text)
{
	fText.clear();
	for (char c : text) {
		if (c != '/' && (uint8)c >= 0x20 && c != 0x7f)
			fText += c;
	}
	Invalidate();
}
