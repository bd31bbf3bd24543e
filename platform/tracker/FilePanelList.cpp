/*
 * Draws the panel window's entries as rows of fixed height and turns mouse and keys into calls on
 * that window. The entries and their selection belong to FilePanelWindow; the view keeps only the
 * index of the top row and whether the scroll thumb is being dragged. Drawing and hit testing
 * share the same row geometry, and scrolling by pointer or to an index ends in SetTopIndex(),
 * which keeps the top row in range.
 */
#include "FilePanelList.h"

#include "FilePanelWindow.h"

#include <ControlButton.h>
#include <Message.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr rgb_color kGround = {0, 0, 0, 0};
constexpr rgb_color kText = {200, 200, 200, 0};
constexpr rgb_color kIdle = {100, 255, 100, 0};
constexpr rgb_color kSelected = {255, 0, 0, 0};
constexpr float kScrollBarWidth = 7;
constexpr float kInset = 2;

}  // namespace

FilePanelList::FilePanelList(BRect frame, FilePanelWindow* panelWindow)
	:
	BView(frame, "fileList", B_FOLLOW_ALL_SIDES, B_WILL_DRAW | B_NAVIGABLE),
	fPanelWindow(panelWindow),
	fTop(0),
	fDraggingScroll(false)
{
	BFont font = ControlButton::ButtonFont();
	SetFont(&font, B_FONT_ALL);
	SetViewColor(kGround);
	SetLowColor(kGround);
}

int32 FilePanelList::VisibleRows() const
{
	// Height() is one less than the number of pixels, hence the + 1. A height of 143 gives (144 -
	// 4) / 14 = 10 rows; a row that fits only in part does not count. At least 1, so that the page
	// keys still move in a tiny view.
	return std::max<int32>(1, (int32)((Bounds().Height() + 1 - 2 * kInset) / kRowHeight));
}

void FilePanelList::SetTopIndex(int32 top)
{
	// With 25 entries and 10 rows the top stops at 15, which puts the last entry on the last row;
	// a list that fits stays at 0.
	int32 maxTop = std::max<int32>(0, fPanelWindow->CountEntries() - VisibleRows());
	top = std::clamp<int32>(top, 0, maxTop);
	// An unchanged top draws nothing, so whoever changes the entries themselves has to invalidate
	// the view.
	if (top == fTop)
		return;
	fTop = top;
	Invalidate();
}

void FilePanelList::ScrollToShow(int32 index)
{
	// Scrolls no further than needed: with 10 rows from top 0, index 12 gives top 3 and lands on
	// the last row.
	if (index < fTop)
		SetTopIndex(index);
	else if (index >= fTop + VisibleRows())
		SetTopIndex(index - VisibleRows() + 1);
}

BRect FilePanelList::RowFrame(int32 index) const
{
	if (index < fTop || index >= fTop + VisibleRows() || index >= fPanelWindow->CountEntries())
		return BRect();
	float top = kInset + (index - fTop) * kRowHeight;
	return BRect(kInset, top, Bounds().right - kInset - kScrollBarWidth, top + kRowHeight - 1);
}

int32 FilePanelList::IndexAt(BPoint where) const
{
	// A point above the first row is turned away before the division, since the cast rounds
	// towards zero and would make y = 1 row 0.
	if (where.x < kInset || where.x > Bounds().right - kInset - kScrollBarWidth
		|| where.y < kInset)
		return -1;
	int32 row = (int32)((where.y - kInset) / kRowHeight);
	// The strip below the last whole row belongs to no entry.
	if (row >= VisibleRows())
		return -1;
	int32 index = fTop + row;
	return index < fPanelWindow->CountEntries() ? index : -1;
}

BRect FilePanelList::ScrollBarFrame() const
{
	BRect bounds = Bounds();
	return BRect(bounds.right - kInset - kScrollBarWidth + 2, kInset, bounds.right - kInset,
		bounds.bottom - kInset);
}

void FilePanelList::Draw(BRect)
{
	BRect bounds = Bounds();
	SetHighColor(kIdle);
	StrokeRect(bounds);

	font_height height;
	GetFontHeight(&height);
	int32 count = fPanelWindow->CountEntries();
	int32 last = std::min(count, fTop + VisibleRows());
	for (int32 i = fTop; i < last; i++) {
		const FilePanelWindow::Entry* entry = fPanelWindow->EntryAt(i);
		BRect row = RowFrame(i);
		std::string text = entry->name;
		if (entry->isDirectory && !entry->isParent)
			text += "/";
		if (entry->selected) {
			SetHighColor(kSelected);
			StrokeRect(row);
		}
		SetHighColor(entry->selected ? kSelected : kText);
		DrawString(text.c_str(), BPoint(row.left + 4, row.top + 10));
	}

	// The scroll bar: a grey track with a green thumb, only when the entries do not fit.
	if (count > VisibleRows()) {
		BRect bar = ScrollBarFrame();
		float x = std::floor((bar.left + bar.right) / 2);
		SetHighColor(kText);
		StrokeLine(BPoint(x, bar.top), BPoint(x, bar.bottom));
		float span = bar.Height() + 1;
		// With a span of 140, 40 entries, 10 rows and top 20, the thumb starts 70 pixels down and
		// is 35 high. In long lists it stays at least 6 high, and its lower edge is cut at the end
		// of the bar.
		float thumbTop = bar.top + std::floor(span * fTop / count);
		float thumbHeight = std::max(6.0f, std::floor(span * VisibleRows() / count));
		BRect thumb(bar.left, thumbTop, bar.right, std::min(bar.bottom, thumbTop + thumbHeight - 1));
		SetHighColor(kIdle);
		FillRect(thumb);
	}
}

void FilePanelList::ScrollToPointer(float y)
{
	BRect bar = ScrollBarFrame();
	int32 count = fPanelWindow->CountEntries();
	float fraction = std::clamp((y - bar.top) / (bar.Height() + 1), 0.0f, 1.0f);
	// Puts the pointer's place in the middle of the view: halfway down 40 entries with 10 rows
	// gives 20 - 5 = 15. Near the ends the result may be out of range, and SetTopIndex() clamps
	// it.
	SetTopIndex((int32)(fraction * count) - VisibleRows() / 2);
}

void FilePanelList::MouseDown(BPoint where)
{
	MakeFocus(true);
	if (fPanelWindow->CountEntries() > VisibleRows() && ScrollBarFrame().Contains(where)) {
		fDraggingScroll = true;
		// Keeps pointer events coming until the button is released, even outside the view, so a
		// drag goes on there and MouseUp() can end it.
		SetMouseEventMask(B_POINTER_EVENTS, B_LOCK_WINDOW_FOCUS);
		ScrollToPointer(where.y);
		return;
	}
	int32 index = IndexAt(where);
	if (index < 0)
		return;
	int32 clicks = 1;
	if (Window() != nullptr && Window()->CurrentMessage() != nullptr)
		Window()->CurrentMessage()->FindInt32("clicks", &clicks);
	uint32 mods = modifiers();
	// Two quick clicks on different rows are not a double click: the second must hit the current
	// entry. Its modifiers are ignored, and the plain click comes first so that Confirm() acts on
	// this entry.
	if (clicks >= 2 && index == fPanelWindow->CurrentIndex()) {
		fPanelWindow->Click(index, false, false);
		fPanelWindow->Confirm();
		return;
	}
	fPanelWindow->Click(index, (mods & B_SHIFT_KEY) != 0, (mods & B_COMMAND_KEY) != 0);
}

void FilePanelList::MouseMoved(BPoint where, uint32, const BMessage*)
{
	if (fDraggingScroll)
		ScrollToPointer(where.y);
}

void FilePanelList::MouseUp(BPoint)
{
	fDraggingScroll = false;
}

void FilePanelList::KeyDown(const char* bytes, int32 numBytes)
{
	if (numBytes <= 0)
		return;
	// Unsigned, so that the bytes of UTF-8 characters (0x80 and up) count as printable below
	// instead of comparing as negative.
	const uint8 first = (uint8)bytes[0];
	if (first == ' ') {
		fPanelWindow->Preview();
		return;
	}
	// Printable text finds the entry whose name starts with it.
	if (first > ' ' && first != 0x7f && (modifiers() & B_COMMAND_KEY) == 0) {
		fPanelWindow->TypeAhead(bytes, numBytes);
		return;
	}
	if (numBytes != 1) {
		BView::KeyDown(bytes, numBytes);
		return;
	}
	bool extend = (modifiers() & B_SHIFT_KEY) != 0;
	switch (bytes[0]) {
		case B_UP_ARROW:
			fPanelWindow->MoveSelection(-1, extend);
			break;
		case B_DOWN_ARROW:
			fPanelWindow->MoveSelection(1, extend);
			break;
		case B_PAGE_UP:
			fPanelWindow->MoveSelection(-VisibleRows(), extend);
			break;
		case B_PAGE_DOWN:
			fPanelWindow->MoveSelection(VisibleRows(), extend);
			break;
		case B_HOME:
			// The step is the whole count, more than the way from any row to the first, so the
			// stop at the end of the list is up to MoveSelection().
			fPanelWindow->MoveSelection(-fPanelWindow->CountEntries(), extend);
			break;
		case B_END:
			fPanelWindow->MoveSelection(fPanelWindow->CountEntries(), extend);
			break;
		case B_ENTER:
			fPanelWindow->Confirm();
			break;
		case B_ESCAPE:
			fPanelWindow->Cancel();
			break;
		case B_BACKSPACE:
			fPanelWindow->GoUp();
			break;
		default:
			BView::KeyDown(bytes, numBytes);
			break;
	}
}
