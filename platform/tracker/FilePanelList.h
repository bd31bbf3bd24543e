// The scrolling list of the file panel: one row per entry of the panel window's folder, selected
// rows in red, a scroll bar at the right edge when the entries do not fit. Printable keys find
// an entry by the start of its name, Space previews the selected file.
#pragma once

#include <View.h>

class FilePanelWindow;

class FilePanelList : public BView {
public:
	// Any thread, before it is added to the panel window.
	FilePanelList(BRect frame, FilePanelWindow* panelWindow);

	// Window thread, window locked.
	void Draw(BRect updateRect) override;
	void MouseDown(BPoint where) override;
	void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) override;
	void MouseUp(BPoint where) override;
	void KeyDown(const char* bytes, int32 numBytes) override;

	// Window thread, window locked. Row geometry in list coordinates.
	int32 VisibleRows() const;
	int32 TopIndex() const { return fTop; }
	void SetTopIndex(int32 top);
	void ScrollToShow(int32 index);
	BRect RowFrame(int32 index) const;
	// The entry under `where`, or -1.
	int32 IndexAt(BPoint where) const;

	static constexpr float kRowHeight = 14;

private:
	BRect ScrollBarFrame() const;
	void ScrollToPointer(float y);

	FilePanelWindow* fPanelWindow;
	int32 fTop;
	bool fDraggingScroll;
};
