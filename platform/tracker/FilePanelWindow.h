// The file panel's window and the list of one folder's entries that it shows. Private to the
// file panel; tests reach it through BFilePanel::Window().
#pragma once

#include <FilePanel.h>
#include <Window.h>

#include <string>
#include <vector>

class ControlButton;
class FilePanelList;
class FilePanelNameField;

class FilePanelWindow : public BWindow {
public:
	struct Entry {
		std::string name;
		bool isDirectory = false;
		bool isParent = false;  // the ".." entry
		bool selected = false;
	};

	// Any thread, before the window runs.
	FilePanelWindow(BFilePanel* panel, file_panel_mode mode, BMessenger target,
		uint32 nodeFlavors, bool allowMultiple, BMessage* message, BRefFilter* filter,
		bool hideWhenDone);
	~FilePanelWindow() override;

	// Window thread.
	void MessageReceived(BMessage* message) override;
	// Window thread: the close button hides the panel; anyone else asking may close it.
	bool QuitRequested() override;

	// The rest: window thread, or any thread holding the window's lock.

	// Lists `path` (it must be a folder). B_ENTRY_NOT_FOUND or B_NOT_A_DIRECTORY otherwise.
	status_t SetDirectory(const std::string& path);
	const std::string& Directory() const { return fDirectory; }
	// Reads the folder again; the selection is cleared.
	void Reload();

	int32 CountEntries() const { return (int32)fEntries.size(); }
	const Entry* EntryAt(int32 index) const;
	// The index of the entry with that name, or -1.
	int32 IndexOf(const char* name) const;
	// The row of entry `index` in window coordinates (invalid when it is scrolled out of view).
	BRect RowFrame(int32 index) const;
	FilePanelList* List() const { return fList; }

	// Selection. Click: plain selects one entry; `extend` (Shift) selects the range from the
	// anchor; `toggle` (Command) adds or removes one entry. Both act as plain without multiple
	// selection.
	void Click(int32 index, bool extend, bool toggle);
	// Moves the selection by delta rows (up is negative); with `extend` the range grows.
	void MoveSelection(int32 delta, bool extend);
	int32 CountSelected() const;
	int32 CurrentIndex() const { return fCurrent; }

	// Enter, "open" or a double click: opens the selected folder, or sends the selected files.
	// In a save panel: opens the selected folder when the list has the focus, else saves under
	// the typed name (a folder of that name is opened instead; an existing file is replaced only
	// after the user agrees).
	void Confirm();
	// Escape or "cancel".
	void Cancel();
	// Goes to the parent folder (Backspace, or opening "..").
	void GoUp();
	// Hides the window (if showing) and tells the panel.
	void HidePanel();

	void SetTarget(BMessenger target) { fTarget = target; }
	BMessenger Target() const { return fTarget; }
	void SetMessage(const BMessage* message);
	// A filter hides the entries it refuses unless the user asked for every entry ("show
	// all"); the button that asks is there only while a filter is set.
	void SetRefFilter(BRefFilter* filter);
	void SetShowAll(bool showAll);
	bool ShowsAll() const { return fShowAll; }
	BRefFilter* RefFilter() const { return fFilter; }
	void SetHideWhenDone(bool hide) { fHideWhenDone = hide; }
	bool HidesWhenDone() const { return fHideWhenDone; }
	void SetButtonLabel(file_panel_button button, const char* label);
	// Save panel: the name field's text; the field takes the focus when the panel is shown.
	void SetSaveText(const char* text);
	const char* SaveText() const;
	// The view that has the focus when the panel is shown: the list, or a save panel's name.
	BView* FirstFocus() const;
	FilePanelNameField* NameField() const { return fNameField; }

	// Keys typed in the list: selects the first entry (".." aside) whose name starts with
	// everything typed since the selection last moved otherwise, ignoring ASCII case; when none
	// does, with this key alone. A key that matches nothing changes nothing.
	void TypeAhead(const char* bytes, int32 numBytes);
	const std::string& TypedAhead() const { return fTypedAhead; }
	// Scrolls the list by `notches` of the mouse wheel (down is positive), three rows each.
	void ScrollByWheel(float notches);

	// Preview: while enabled the panel has a "play" button, and it or Space in the list asks
	// the panel to play the selected file (BFilePanel::PreviewRequested).
	void SetPreviewEnabled(bool enabled);
	void Preview();

	static constexpr float kWidth = 400;
	static constexpr float kHeight = 320;

private:
	bool Chooses(const Entry& entry) const;
	void SaveUnderTypedName();
	// A typed path: goes to its folder; true with `name` set when it names a file there to
	// save.
	bool GoToTypedPath(const std::string& typed, std::string* name);
	void LayOutBottomRow();
	void SelectionChanged();
	void ShowPath();

	BFilePanel* fPanel;
	file_panel_mode fMode;
	BMessenger fTarget;
	uint32 fNodeFlavors;
	bool fAllowMultiple;
	BMessage fMessage;
	BRefFilter* fFilter;
	bool fShowAll = false;
	bool fHideWhenDone;
	bool fPreviewEnabled = false;
	std::string fTypedAhead;

	std::string fDirectory;
	std::vector<Entry> fEntries;
	int32 fAnchor;
	int32 fCurrent;

	BView* fPathView;
	FilePanelList* fList;
	ControlButton* fOpenButton;
	ControlButton* fCancelButton;
	ControlButton* fShowAllButton;
	ControlButton* fPlayButton;
	FilePanelNameField* fNameField;  // save panels only
};
