/*
 * Gives callers a handle on a FilePanelWindow: the calls that need the window take its lock
 * through PanelLock, forward the work and let go at the end of their scope. The panel itself keeps
 * its mode, the window pointer and the position of a walk over the selected entries; folder,
 * filter, target and message are asked of the window. When the lock fails, setters do nothing,
 * getters give a neutral value, and setting a folder by path or walking the selection returns
 * B_NO_INIT.
 */
#include <FilePanel.h>

#include "FilePanelList.h"
#include "FilePanelWindow.h"

#include <Application.h>
#include <Entry.h>
#include <Path.h>

#include <filesystem>
#include <string>

namespace {

// Locks the panel's window for one call; does nothing once the window is gone (the
// application closes every window when it ends).
class PanelLock {
public:
	explicit PanelLock(FilePanelWindow* window) : fWindow(window), fLocked(window->Lock()) {}
	~PanelLock()
	{
		if (fLocked)
			fWindow->Unlock();
	}
	bool IsLocked() const { return fLocked; }

private:
	FilePanelWindow* fWindow;
	// Whether Lock() succeeded, so that the destructor gives back only a lock that was taken.
	bool fLocked;
};

}  // namespace

BFilePanel::BFilePanel(file_panel_mode mode, BMessenger* target, const entry_ref* directory,
	uint32 nodeFlavors, bool allowMultipleSelection, BMessage* message, BRefFilter* filter,
	bool, bool hideWhenDone)
	:
	fMode(mode),
	fWindow(nullptr),
	fNextSelected(0)
{
	BMessenger messenger = target != nullptr ? *target : be_app_messenger;
	// The window has to exist before a folder is set, because SetPanelDirectory() locks it and
	// hands the path on to it.
	fWindow = new FilePanelWindow(this, mode, messenger, nodeFlavors, allowMultipleSelection, message,
		filter, hideWhenDone);
	// No folder given and a folder that is refused end the same way: the current folder is tried,
	// and "/" when that cannot be read.
	if (directory == nullptr || SetPanelDirectory(directory) != B_OK) {
		std::error_code error;
		// The overload with an error_code reports a failure there (a current folder that was
		// deleted, say) instead of throwing out of the constructor.
		std::string cwd = std::filesystem::current_path(error).string();
		SetPanelDirectory(!error && !cwd.empty() ? cwd.c_str() : "/");
	}
}

BFilePanel::~BFilePanel()
{
	QuitPanelWindow();
}

void BFilePanel::QuitPanelWindow()
{
	// The window may already be gone: the application quits every remaining window when its
	// loop ends, before its owner deletes the panel.
	if (BLooper::LockIfAlive(fWindow) == B_OK)
		fWindow->Quit();
}

void BFilePanel::Show()
{
	PanelLock lock(fWindow);
	// A panel already on screen is left alone: its list is not read again and its focus does not
	// move.
	if (!lock.IsLocked() || !fWindow->IsHidden())
		return;
	// Show what the folder holds now.
	fWindow->Reload();
	fWindow->Show();
	fWindow->FirstFocus()->MakeFocus(true);
}

void BFilePanel::Hide()
{
	PanelLock lock(fWindow);
	if (lock.IsLocked())
		fWindow->HidePanel();
}

bool BFilePanel::IsShowing() const
{
	PanelLock lock(fWindow);
	return lock.IsLocked() && !fWindow->IsHidden();
}

BWindow* BFilePanel::Window() const
{
	return fWindow;
}

void BFilePanel::SetTarget(BMessenger target)
{
	PanelLock lock(fWindow);
	if (lock.IsLocked())
		fWindow->SetTarget(target);
}

BMessenger BFilePanel::Messenger() const
{
	PanelLock lock(fWindow);
	return lock.IsLocked() ? fWindow->Target() : BMessenger();
}

void BFilePanel::SetMessage(BMessage* message)
{
	PanelLock lock(fWindow);
	if (lock.IsLocked())
		fWindow->SetMessage(message);
}

void BFilePanel::SetRefFilter(BRefFilter* filter)
{
	PanelLock lock(fWindow);
	if (!lock.IsLocked())
		return;
	// The filter decides which entries are listed, so the folder is read again under the same
	// lock; a list made with the old filter is never left behind for the next caller.
	fWindow->SetRefFilter(filter);
	fWindow->Reload();
}

BRefFilter* BFilePanel::RefFilter() const
{
	PanelLock lock(fWindow);
	return lock.IsLocked() ? fWindow->RefFilter() : nullptr;
}

void BFilePanel::SetHideWhenDone(bool hideWhenDone)
{
	PanelLock lock(fWindow);
	if (lock.IsLocked())
		fWindow->SetHideWhenDone(hideWhenDone);
}

bool BFilePanel::HidesWhenDone() const
{
	PanelLock lock(fWindow);
	return lock.IsLocked() && fWindow->HidesWhenDone();
}

void BFilePanel::SetButtonLabel(file_panel_button button, const char* label)
{
	PanelLock lock(fWindow);
	if (lock.IsLocked())
		fWindow->SetButtonLabel(button, label);
}

status_t BFilePanel::SetPanelDirectory(const char* path)
{
	if (path == nullptr)
		return B_BAD_VALUE;
	PanelLock lock(fWindow);
	if (!lock.IsLocked())
		return B_NO_INIT;
	return fWindow->SetDirectory(path);
}

status_t BFilePanel::SetPanelDirectory(const entry_ref* ref)
{
	if (ref == nullptr || ref->path() == nullptr)
		return B_BAD_VALUE;
	// Goes through the path overload, which does the locking, so this one must not hold a
	// PanelLock of its own.
	return SetPanelDirectory(ref->path());
}

status_t BFilePanel::SetPanelDirectory(const BEntry* entry)
{
	if (entry == nullptr)
		return B_BAD_VALUE;
	BPath path;
	status_t status = entry->GetPath(&path);
	if (status != B_OK)
		return status;
	return SetPanelDirectory(path.Path());
}

void BFilePanel::GetPanelDirectory(entry_ref* ref) const
{
	if (ref == nullptr)
		return;
	// When the lock fails, `ref` keeps the value the caller gave it.
	PanelLock lock(fWindow);
	if (lock.IsLocked())
		*ref = entry_ref(fWindow->Directory().c_str());
}

void BFilePanel::SetSaveText(const char* text)
{
	PanelLock lock(fWindow);
	if (lock.IsLocked())
		fWindow->SetSaveText(text);
}

void BFilePanel::SetPreviewEnabled(bool enabled)
{
	PanelLock lock(fWindow);
	if (lock.IsLocked())
		fWindow->SetPreviewEnabled(enabled);
}

void BFilePanel::Refresh()
{
	PanelLock lock(fWindow);
	if (lock.IsLocked())
		fWindow->Reload();
}

void BFilePanel::Rewind()
{
	fNextSelected = 0;
}

// Each call goes on from fNextSelected and returns one entry, so a caller loops until the result
// is not B_OK. With entries 1 and 4 selected, the first call returns 1 and leaves the index at 2,
// the second returns 4 and leaves 5, the third runs to the end and returns B_ENTRY_NOT_FOUND.
// Rewind() has to come before another walk.
status_t BFilePanel::GetNextSelectedRef(entry_ref* ref)
{
	if (ref == nullptr)
		return B_BAD_VALUE;
	PanelLock lock(fWindow);
	if (!lock.IsLocked())
		return B_NO_INIT;
	for (; fNextSelected < fWindow->CountEntries(); fNextSelected++) {
		const FilePanelWindow::Entry* entry = fWindow->EntryAt(fNextSelected);
		if (!entry->selected || entry->isParent)
			continue;
		// The root already ends in a slash: "/" and "a" give "/a", while "/music" and "a" give
		// "/music/a".
		std::string folder = fWindow->Directory();
		*ref = entry_ref((folder == "/" ? "/" : folder + "/").append(entry->name).c_str());
		// Returning skips the loop's own increment, and without this step the next call would find
		// the same entry again.
		fNextSelected++;
		return B_OK;
	}
	return B_ENTRY_NOT_FOUND;
}

void BFilePanel::WasHidden()
{
}

void BFilePanel::SelectionChanged()
{
}

void BFilePanel::PreviewRequested(const entry_ref*)
{
}

void BFilePanel::SendMessage(const BMessenger* target, BMessage* message)
{
	if (target != nullptr && message != nullptr)
		target->SendMessage(message);
}
