// The file panel: a window in the program's style that lists one folder (folders first, then
// files, each group sorted by name, with a ".." entry to go up), lets the user pick one or
// several files, and sends them to a target.
//
// Mouse: a click selects an entry, Shift or Command+click adds to (or removes from) the
// selection when several files are allowed, a double click opens a folder or confirms a file.
// Keys: up and down move the selection (with Shift they extend it), Enter opens the selected
// folder or confirms the selected files, Escape cancels, Backspace goes to the parent folder,
// printable keys select the first entry whose name starts with what was typed, Space previews.
// The mouse wheel scrolls. Buttons: "open" confirms, "cancel" hides the panel; with a filter,
// "show all" lists what the filter hides too (and "show fewer" hides it again); with previews
// on, "play" previews the selected file.
//
// Confirming posts the panel's message (B_REFS_RECEIVED unless another is set) with every chosen
// file as an entry_ref in "refs" to the target (be_app_messenger unless another is set) and, when
// the panel hides when done, hides it. The panel remembers its folder between showings.
//
// A save panel adds a name field below the list, which has the focus when the panel is shown:
// Enter or "save" posts the message (B_SAVE_REQUESTED unless another is set) with the folder as
// the entry_ref "directory" and the typed name as the string "name". A name that exists is
// replaced only after an alert ("replace NAME?", "cancel" / "replace"); a folder's name opens it.
// A typed path (absolute, "~/...", or relative to the folder shown) goes to its folder and
// saves under its last part there; one ending in '/' only goes there. A proposed name
// (SetSaveText, a click on a file) comes with its stem selected, so typing replaces the stem.
#pragma once

#include <Entry.h>
#include <Message.h>
#include <Messenger.h>
#include <StorageDefs.h>

#include <sys/stat.h>

class BNode;
class BWindow;
class FilePanelWindow;

// Which kinds of entries the user may choose (the panel lists every kind).
enum node_flavor {
	B_FILE_NODE = 0x01,
	B_SYMLINK_NODE = 0x02,
	B_DIRECTORY_NODE = 0x04,
	B_ANY_NODE = 0x07,
};

enum file_panel_mode {
	B_OPEN_PANEL,
	B_SAVE_PANEL,
};

enum file_panel_button {
	B_CANCEL_BUTTON,
	B_DEFAULT_BUTTON,
};

// Decides which entries the panel lists. Called on the panel's window thread.
class BRefFilter {
public:
	virtual ~BRefFilter() = default;
	// `node` is always nullptr here; `stat` is the entry's stat data; `mimeType` may be empty.
	virtual bool Filter(const entry_ref* ref, BNode* node, struct stat* stat,
		const char* mimeType) = 0;
};

class BFilePanel {
public:
	// Any thread. `target` nullptr means be_app_messenger; `directory` nullptr means the current
	// folder; `nodeFlavors` 0 means files (B_FILE_NODE) may be chosen; `message` (copied, nullptr
	// means B_REFS_RECEIVED) is what confirming sends; `filter` (not owned) may hide entries.
	// A save panel chooses one name (`nodeFlavors` and `allowMultipleSelection` do not apply);
	// `modal` is accepted and ignored.
	BFilePanel(file_panel_mode mode = B_OPEN_PANEL, BMessenger* target = nullptr,
		const entry_ref* directory = nullptr, uint32 nodeFlavors = 0,
		bool allowMultipleSelection = true, BMessage* message = nullptr,
		BRefFilter* filter = nullptr, bool modal = false, bool hideWhenDone = true);
	virtual ~BFilePanel();

	// Any thread (each takes the panel window's lock).
	void Show();
	void Hide();
	bool IsShowing() const;

	// Any thread. The panel's window (for SetTitle and tests).
	BWindow* Window() const;

	// Any thread.
	void SetTarget(BMessenger target);
	BMessenger Messenger() const;
	void SetMessage(BMessage* message);
	void SetRefFilter(BRefFilter* filter);
	BRefFilter* RefFilter() const;
	file_panel_mode PanelMode() const { return fMode; }
	void SetHideWhenDone(bool hideWhenDone);
	bool HidesWhenDone() const;
	void SetButtonLabel(file_panel_button button, const char* label);

	// Any thread. A folder to list; B_ENTRY_NOT_FOUND / B_NOT_A_DIRECTORY leave the panel as
	// it was.
	status_t SetPanelDirectory(const char* path);
	status_t SetPanelDirectory(const entry_ref* ref);
	status_t SetPanelDirectory(const BEntry* entry);
	void GetPanelDirectory(entry_ref* ref) const;

	// Any thread. A save panel's name field, proposed with its stem selected.
	void SetSaveText(const char* text);

	// Any thread. With previews on, the "play" button and Space in the list call
	// PreviewRequested for the selected file.
	void SetPreviewEnabled(bool enabled);

	// Any thread: lists the folder again.
	void Refresh();

	// Any thread: walk the selected entries (files and folders).
	void Rewind();
	status_t GetNextSelectedRef(entry_ref* ref);

	// Panel window thread: called after the panel was hidden and when the selection changed.
	virtual void WasHidden();
	virtual void SelectionChanged();
	// Panel window thread: sends the confirming message; override to reroute it.
	virtual void SendMessage(const BMessenger* target, BMessage* message);
	// Panel window thread: the user asked to hear the selected file (previews on).
	virtual void PreviewRequested(const entry_ref* ref);

protected:
	// Any thread. Ends the panel's window (after the messages it has queued) and waits for
	// it; the panel is no use afterwards. A subclass that overrides the hooks above calls this
	// first in its own destructor, so that no hook runs while the panel is being taken apart.
	void QuitPanelWindow();

private:
	friend class FilePanelWindow;

	file_panel_mode fMode;
	FilePanelWindow* fWindow;
	int32 fNextSelected;
};
