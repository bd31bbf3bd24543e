#include "FilePanelWindow.h"

#include "FilePanelList.h"
#include "FilePanelNameField.h"

#include <Alert.h>
#include <AppDefs.h>
#include <ControlButton.h>
#include <EntryRef.h>
#include <OS.h>
#include <FindDirectory.h>
#include <Path.h>
#include <PathParts.h>

#include "TypedPath.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

namespace {

constexpr uint32 kOpenMessage = four_char_code("fpOp");
constexpr uint32 kCancelMessage = four_char_code("fpCn");
constexpr uint32 kShowAllMessage = four_char_code("fpAl");
constexpr uint32 kPlayMessage = four_char_code("fpPl");
constexpr float kWheelRows = 3;
constexpr const char* kShowAllLabel = "show all";
constexpr const char* kShowFewerLabel = "show fewer";
constexpr rgb_color kGround = {0, 0, 0, 0};
constexpr rgb_color kText = {200, 200, 200, 0};
constexpr float kButtonWidth = 70;

std::string Join(const std::string& folder, const std::string& name)
{
	return folder == "/" ? "/" + name : folder + "/" + name;
}

// Folders first, then files; each group by name, ignoring case, then byte by byte.
bool ListsBefore(const FilePanelWindow::Entry& a, const FilePanelWindow::Entry& b)
{
	if (a.isParent != b.isParent)
		return a.isParent;
	if (a.isDirectory != b.isDirectory)
		return a.isDirectory;
	int order = strcasecmp(a.name.c_str(), b.name.c_str());
	if (order != 0)
		return order < 0;
	return a.name < b.name;
}

// The strip above the list that names the folder shown.
class PathView : public BView {
public:
	PathView(BRect frame, const std::string* path)
		:
		BView(frame, "pathView", B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP, B_WILL_DRAW),
		fPath(path)
	{
		BFont font = ControlButton::ButtonFont();
		SetFont(&font, B_FONT_ALL);
		SetViewColor(kGround);
		SetLowColor(kGround);
	}

	void Draw(BRect) override
	{
		SetHighColor(kText);
		DrawString(fPath->c_str(), BPoint(6, 14));
	}

private:
	const std::string* fPath;
};

}  // namespace

FilePanelWindow::FilePanelWindow(BFilePanel* panel, file_panel_mode mode, BMessenger target,
	uint32 nodeFlavors, bool allowMultiple, BMessage* message, BRefFilter* filter,
	bool hideWhenDone)
	:
	BWindow(BRect(100, 100, 100 + kWidth, 100 + kHeight), mode == B_SAVE_PANEL ? "save" : "open",
		B_TITLED_WINDOW, B_NOT_RESIZABLE | B_NOT_ZOOMABLE | B_ASYNCHRONOUS_CONTROLS),
	fPanel(panel),
	fMode(mode),
	fTarget(target),
	fNodeFlavors(nodeFlavors == 0 ? (uint32)B_FILE_NODE : nodeFlavors),
	fAllowMultiple(allowMultiple && mode != B_SAVE_PANEL),
	fMessage(message != nullptr ? *message
		: BMessage(mode == B_SAVE_PANEL ? B_SAVE_REQUESTED : B_REFS_RECEIVED)),
	fFilter(filter),
	fHideWhenDone(hideWhenDone),
	fAnchor(-1),
	fCurrent(-1)
{
	Lock();
	BRect bounds = Bounds();
	BView* ground = new BView(bounds, "panelGround", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
	ground->SetViewColor(kGround);
	AddChild(ground);

	fPathView = new PathView(BRect(0, 0, bounds.right, 19), &fDirectory);
	ground->AddChild(fPathView);
	fList = new FilePanelList(BRect(0, 20, bounds.right, bounds.bottom - 31), this);
	ground->AddChild(fList);

	float top = bounds.bottom - 25;
	BRect openFrame(bounds.right - 9 - kButtonWidth, top, bounds.right - 10, top + 19);
	BRect cancelFrame = openFrame.OffsetByCopy(-(kButtonWidth + 8), 0);
	fCancelButton = new ControlButton(cancelFrame, "cancelButton", "cancel",
		new BMessage(kCancelMessage));
	fOpenButton = new ControlButton(openFrame, "openButton", fMode == B_SAVE_PANEL ? "save" : "open",
		new BMessage(kOpenMessage));
	fOpenButton->SetDefault(true);
	ground->AddChild(fCancelButton);
	ground->AddChild(fOpenButton);

	fNameField = nullptr;
	if (fMode == B_SAVE_PANEL) {
		fNameField = new FilePanelNameField(BRect(8, top, cancelFrame.left - 12, top + 19), this);
		ground->AddChild(fNameField);
	}
	// Left of "cancel": (while there is a filter) "show all" and (while previews are on)
	// "play"; a save panel's name field takes the rest of the row.
	fShowAllButton = new ControlButton(BRect(0, top, kButtonWidth - 1, top + 19),
		"showAllButton", kShowAllLabel, new BMessage(kShowAllMessage));
	fPlayButton = new ControlButton(BRect(0, top, 39, top + 19), "playButton", "play",
		new BMessage(kPlayMessage));
	ground->AddChild(fShowAllButton);
	ground->AddChild(fPlayButton);
	LayOutBottomRow();

	FirstFocus()->MakeFocus(true);
	Unlock();
	// A new looper stays locked by the thread that made it until it runs; let go of that lock
	// so that the panel may be used from any thread before it is first shown.
	if (IsLocked())
		Unlock();
}

FilePanelWindow::~FilePanelWindow()
{
}

void FilePanelWindow::MessageReceived(BMessage* message)
{
	switch (message->what) {
		case kOpenMessage:
			Confirm();
			break;
		case kCancelMessage:
			Cancel();
			break;
		// Both leave the keys where they were wanted before the click: typing goes on.
		case kShowAllMessage:
			SetShowAll(!fShowAll);
			FirstFocus()->MakeFocus(true);
			break;
		case kPlayMessage:
			Preview();
			FirstFocus()->MakeFocus(true);
			break;
		case B_MOUSE_WHEEL_CHANGED: {
			float notches = 0;
			if (message->FindFloat("be:wheel_delta_y", &notches) == B_OK)
				ScrollByWheel(notches);
			break;
		}
		default:
			BWindow::MessageReceived(message);
			break;
	}
}

bool FilePanelWindow::QuitRequested()
{
	// Our own loop handles the close button: the panel only hides, so it keeps its folder.
	// The application asking on its way out may close the window for good.
	if (find_thread(nullptr) == Thread()) {
		HidePanel();
		return false;
	}
	return true;
}

status_t FilePanelWindow::SetDirectory(const std::string& path)
{
	char resolved[PATH_MAX];
	if (path.empty() || realpath(path.c_str(), resolved) == nullptr)
		return B_ENTRY_NOT_FOUND;
	struct stat st;
	if (stat(resolved, &st) != 0)
		return B_ENTRY_NOT_FOUND;
	if (!S_ISDIR(st.st_mode))
		return B_NOT_A_DIRECTORY;
	const bool hadSelection = CountSelected() > 0;
	fDirectory = resolved;
	Reload();
	if (hadSelection)
		SelectionChanged();
	fList->SetTopIndex(0);
	fPathView->Invalidate();
	return B_OK;
}

void FilePanelWindow::Reload()
{
	fEntries.clear();
	fAnchor = -1;
	fCurrent = -1;
	fTypedAhead.clear();
	if (fDirectory != "/") {
		Entry parent;
		parent.name = "..";
		parent.isDirectory = true;
		parent.isParent = true;
		fEntries.push_back(parent);
	}
	if (DIR* dir = opendir(fDirectory.c_str())) {
		while (dirent* item = readdir(dir)) {
			// Hidden entries (and "." and "..") are not listed.
			if (item->d_name[0] == '.')
				continue;
			Entry entry;
			entry.name = item->d_name;
			std::string full = Join(fDirectory, entry.name);
			struct stat st;
			if (stat(full.c_str(), &st) != 0 && lstat(full.c_str(), &st) != 0)
				continue;
			entry.isDirectory = S_ISDIR(st.st_mode);
			if (fFilter != nullptr && !fShowAll) {
				entry_ref ref(full.c_str());
				if (!fFilter->Filter(&ref, nullptr, &st, ""))
					continue;
			}
			fEntries.push_back(entry);
		}
		closedir(dir);
	}
	std::sort(fEntries.begin(), fEntries.end(), ListsBefore);
	fList->SetTopIndex(fList->TopIndex());
	fList->Invalidate();
}

const FilePanelWindow::Entry* FilePanelWindow::EntryAt(int32 index) const
{
	if (index < 0 || index >= CountEntries())
		return nullptr;
	return &fEntries[index];
}

int32 FilePanelWindow::IndexOf(const char* name) const
{
	for (int32 i = 0; i < CountEntries(); i++) {
		if (fEntries[i].name == name)
			return i;
	}
	return -1;
}

BRect FilePanelWindow::RowFrame(int32 index) const
{
	BRect row = fList->RowFrame(index);
	return row.IsValid() ? fList->ConvertToWindow(row) : row;
}

void FilePanelWindow::Click(int32 index, bool extend, bool toggle)
{
	if (index < 0 || index >= CountEntries())
		return;
	if (!fAllowMultiple)
		extend = toggle = false;
	if (extend && fAnchor >= 0) {
		int32 from = std::min(fAnchor, index);
		int32 to = std::max(fAnchor, index);
		for (int32 i = 0; i < CountEntries(); i++)
			fEntries[i].selected = i >= from && i <= to;
	} else if (toggle) {
		fEntries[index].selected = !fEntries[index].selected;
		fAnchor = index;
	} else {
		for (Entry& entry : fEntries)
			entry.selected = false;
		fEntries[index].selected = true;
		fAnchor = index;
	}
	fCurrent = index;
	fTypedAhead.clear();
	fList->ScrollToShow(index);
	fList->Invalidate();
	// Picking a file in a save panel offers its name, to save over it.
	if (fNameField != nullptr && !fEntries[index].isDirectory)
		fNameField->ProposeName(fEntries[index].name);
	SelectionChanged();
}

void FilePanelWindow::MoveSelection(int32 delta, bool extend)
{
	int32 count = CountEntries();
	if (count == 0)
		return;
	int32 start = fCurrent >= 0 ? fCurrent : (delta > 0 ? -1 : count);
	int32 target = std::clamp<int32>(start + delta, 0, count - 1);
	Click(target, extend, false);
}

int32 FilePanelWindow::CountSelected() const
{
	return (int32)std::count_if(fEntries.begin(), fEntries.end(),
		[](const Entry& entry) { return entry.selected; });
}

bool FilePanelWindow::Chooses(const Entry& entry) const
{
	if (!entry.selected || entry.isParent)
		return false;
	return entry.isDirectory ? (fNodeFlavors & B_DIRECTORY_NODE) != 0
		: (fNodeFlavors & (B_FILE_NODE | B_SYMLINK_NODE)) != 0;
}

void FilePanelWindow::Confirm()
{
	if (fMode == B_SAVE_PANEL && !fList->IsFocus()) {
		SaveUnderTypedName();
		return;
	}
	// One folder selected: open it.
	if (CountSelected() == 1) {
		const Entry& entry = *std::find_if(fEntries.begin(), fEntries.end(),
			[](const Entry& e) { return e.selected; });
		if (entry.isParent) {
			GoUp();
			return;
		}
		if (entry.isDirectory) {
			SetDirectory(Join(fDirectory, entry.name));
			return;
		}
	}
	if (fMode == B_SAVE_PANEL) {
		SaveUnderTypedName();
		return;
	}
	BMessage message(fMessage);
	int32 chosen = 0;
	for (const Entry& entry : fEntries) {
		if (!Chooses(entry))
			continue;
		entry_ref ref(Join(fDirectory, entry.name).c_str());
		message.AddRef("refs", &ref);
		chosen++;
	}
	if (chosen == 0)
		return;
	fPanel->SendMessage(&fTarget, &message);
	if (fHideWhenDone)
		HidePanel();
}

bool FilePanelWindow::GoToTypedPath(const std::string& typed, std::string* name)
{
	BPath home;
	const char* homePath = find_directory(B_USER_DIRECTORY, &home) == B_OK ? home.Path() : nullptr;
	const std::string path = ResolveTypedPath(fDirectory, typed, homePath);
	if (path.empty())
		return false;
	struct stat st;
	const bool folderNamed = typed.back() == '/' || typed == "~"
		|| (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
	const std::string folder = folderNamed ? path : FolderOf(path);
	if (SetDirectory(folder) != B_OK) {
		BAlert* alert = new BAlert("no folder", ("there is no folder " + folder + ".").c_str(),
			"oki.", nullptr, nullptr, B_WIDTH_AS_USUAL, B_WARNING_ALERT);
		alert->Go();
		return false;
	}
	*name = folderNamed ? "" : LeafOf(path);
	fNameField->SetText(*name);
	return !name->empty();
}

void FilePanelWindow::SaveUnderTypedName()
{
	std::string name = fNameField->Text();
	// A path goes to its folder first; what it names there is saved as a typed name would be.
	if (IsTypedPath(name) && !GoToTypedPath(name, &name))
		return;
	if (name.empty() || name == "." || name == "..")
		return;
	std::string path = Join(fDirectory, name);
	struct stat st;
	if (stat(path.c_str(), &st) == 0) {
		if (S_ISDIR(st.st_mode)) {
			// A folder's name typed: go into it, as a double click would.
			if (SetDirectory(path) == B_OK)
				fNameField->SetText("");
			return;
		}
		BAlert* alert = new BAlert("replace", ("replace " + name + "?").c_str(), "cancel",
			"replace", nullptr, B_WIDTH_AS_USUAL, B_WARNING_ALERT);
		alert->SetShortcut(0, B_ESCAPE);
		if (alert->Go() != 1)
			return;
	}
	BMessage message(fMessage);
	entry_ref folder(fDirectory.c_str());
	message.AddRef("directory", &folder);
	message.AddString("name", name.c_str());
	fPanel->SendMessage(&fTarget, &message);
	if (fHideWhenDone)
		HidePanel();
}

void FilePanelWindow::SetSaveText(const char* text)
{
	if (fNameField != nullptr)
		fNameField->ProposeName(text != nullptr ? text : "");
}

const char* FilePanelWindow::SaveText() const
{
	return fNameField != nullptr ? fNameField->Text().c_str() : "";
}

BView* FilePanelWindow::FirstFocus() const
{
	return fNameField != nullptr ? (BView*)fNameField : (BView*)fList;
}

void FilePanelWindow::Cancel()
{
	HidePanel();
}

void FilePanelWindow::GoUp()
{
	if (fDirectory == "/" || fDirectory.empty())
		return;
	// fDirectory is absolute (realpath made it), so its folder is never ".".
	std::string child = LeafOf(fDirectory);
	if (SetDirectory(FolderOf(fDirectory)) != B_OK)
		return;
	// Keep the user's place: the folder we came out of is selected.
	int32 index = IndexOf(child.c_str());
	if (index >= 0)
		Click(index, false, false);
}

void FilePanelWindow::HidePanel()
{
	if (IsHidden())
		return;
	Hide();
	fPanel->WasHidden();
}

void FilePanelWindow::SetMessage(const BMessage* message)
{
	fMessage = message != nullptr ? *message
		: BMessage(fMode == B_SAVE_PANEL ? B_SAVE_REQUESTED : B_REFS_RECEIVED);
}

void FilePanelWindow::SetButtonLabel(file_panel_button button, const char* label)
{
	if (button == B_DEFAULT_BUTTON)
		fOpenButton->SetLabel(label);
	else
		fCancelButton->SetLabel(label);
}

void FilePanelWindow::SelectionChanged()
{
	fPanel->SelectionChanged();
}

void FilePanelWindow::SetRefFilter(BRefFilter* filter)
{
	fFilter = filter;
	LayOutBottomRow();
}

void FilePanelWindow::SetShowAll(bool showAll)
{
	if (showAll == fShowAll)
		return;
	fShowAll = showAll;
	fShowAllButton->SetLabel(fShowAll ? kShowFewerLabel : kShowAllLabel);
	Reload();
}

void FilePanelWindow::SetPreviewEnabled(bool enabled)
{
	fPreviewEnabled = enabled;
	LayOutBottomRow();
}

void FilePanelWindow::LayOutBottomRow()
{
	float right = fCancelButton->Frame().left - 8;
	for (ControlButton* button : {fShowAllButton, fPlayButton}) {
		const bool wanted = button == fPlayButton ? fPreviewEnabled : fFilter != nullptr;
		if (wanted) {
			button->MoveTo(right - button->Bounds().Width(), fCancelButton->Frame().top);
			right -= button->Bounds().Width() + 6;
		}
		if (wanted && button->IsHidden())
			button->Show();
		else if (!wanted && !button->IsHidden())
			button->Hide();
	}
	if (fNameField != nullptr)
		fNameField->ResizeTo(std::max(20.0f, right - 4 - 8), fNameField->Bounds().Height());
}

void FilePanelWindow::TypeAhead(const char* bytes, int32 numBytes)
{
	if (bytes == nullptr || numBytes <= 0)
		return;
	auto first_starting = [&](const std::string& prefix) {
		for (int32 i = 0; i < CountEntries(); i++) {
			const Entry& entry = fEntries[i];
			if (!entry.isParent && entry.name.size() >= prefix.size()
				&& strncasecmp(entry.name.c_str(), prefix.c_str(), prefix.size()) == 0)
				return i;
		}
		return (int32)-1;
	};
	std::string typed = fTypedAhead;
	typed.append(bytes, (size_t)numBytes);
	int32 index = first_starting(typed);
	if (index < 0) {
		typed.assign(bytes, (size_t)numBytes);
		index = first_starting(typed);
	}
	if (index < 0)
		return;
	Click(index, false, false);
	fTypedAhead = typed;
}

void FilePanelWindow::ScrollByWheel(float notches)
{
	if (!std::isfinite(notches))
		return;
	const float rows = std::clamp(notches * kWheelRows, -1e6f, 1e6f);
	fList->SetTopIndex(fList->TopIndex() + (int32)std::lround(rows));
}

void FilePanelWindow::Preview()
{
	if (!fPreviewEnabled || fCurrent < 0 || fCurrent >= CountEntries())
		return;
	const Entry& entry = fEntries[fCurrent];
	if (!entry.selected || entry.isDirectory)
		return;
	entry_ref ref(Join(fDirectory, entry.name).c_str());
	fPanel->PreviewRequested(&ref);
}
