#include "FilePanels.h"

#include <Alert.h>
#include <Application.h>
#include <EntryRef.h>
#include <FindDirectory.h>
#include <Message.h>
#include <Path.h>
#include <SimpleGameSound.h>
#include <SoundFile.h>
#include <Window.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <strings.h>
#include <sys/stat.h>
#include <vector>

#include "SessionFileName.h"

namespace {

std::mutex sFoldersLock;
std::string sLastFolders[kPanelPurposeCount];

// Lists folders, files whose names end in one of the endings (ASCII case ignored), and files
// of the names given (a drum kit's drumkit.xml, which loads as a kit).
class EndingFilter : public BRefFilter {
public:
	explicit EndingFilter(std::vector<std::string> endings, std::vector<std::string> names = {})
		: fEndings(std::move(endings)), fNames(std::move(names))
	{
	}

	bool Filter(const entry_ref* ref, BNode*, struct stat* st, const char*) override
	{
		if (st != nullptr && S_ISDIR(st->st_mode))
			return true;
		const char* name = ref != nullptr ? ref->name : nullptr;
		if (name == nullptr)
			return false;
		if (std::find(fNames.begin(), fNames.end(), name) != fNames.end())
			return true;
		const char* dot = strrchr(name, '.');
		if (dot == nullptr || dot == name)
			return false;
		for (const std::string& ending : fEndings) {
			if (strcasecmp(dot + 1, ending.c_str()) == 0)
				return true;
		}
		return false;
	}

private:
	std::vector<std::string> fEndings;
	std::vector<std::string> fNames;
};

// A panel of one purpose: its filter, and its folder noted each time it hides.
class PurposePanel : public BFilePanel {
public:
	PurposePanel(file_panel_mode mode, BMessenger* target, bool multiple, BMessage* message,
		PanelPurpose purpose)
		:
		BFilePanel(mode, target, nullptr, 0, multiple, message, nullptr, false, true),
		fPurpose(purpose),
		fFilter(purpose == kSessionsPanel ? std::vector<std::string>{kSessionEnding + 1}
			: sound_file_extensions(),
			purpose == kSoundsPanel ? std::vector<std::string>{"drumkit.xml"}
			: std::vector<std::string>{})
	{
		SetRefFilter(&fFilter);
	}

	~PurposePanel() override
	{
		QuitPanelWindow();
		StopPreview();
	}

	// The remembered folder when it is still one, else `fallback` (may be null).
	void StartIn(const char* fallback)
	{
		const std::string last = LastPanelFolder(fPurpose);
		if ((last.empty() || SetPanelDirectory(last.c_str()) != B_OK) && fallback != nullptr)
			SetPanelDirectory(fallback);
	}

	void WasHidden() override
	{
		StopPreview();
		entry_ref folder;
		GetPanelDirectory(&folder);
		if (folder.path() != nullptr)
			SetLastPanelFolder(fPurpose, folder.path());
	}

	void SelectionChanged() override { StopPreview(); }

	void PreviewRequested(const entry_ref* ref) override
	{
		StopPreview();
		// Decoded here, on the panel's thread; the mixer plays it on a voice of its own.
		BSimpleGameSound* sound = new BSimpleGameSound(ref);
		if (sound->InitCheck() != B_OK) {
			delete sound;
			return;
		}
		sound->StartPlaying();
		std::lock_guard<std::mutex> lock(fPreviewLock);
		fPreview = sound;
	}

private:
	void StopPreview()
	{
		BSimpleGameSound* sound = nullptr;
		{
			std::lock_guard<std::mutex> lock(fPreviewLock);
			std::swap(sound, fPreview);
		}
		// Deleting stops it; the mixer lets go of the voice in its own time.
		delete sound;
	}

	PanelPurpose fPurpose;
	EndingFilter fFilter;
	std::mutex fPreviewLock;
	BSimpleGameSound* fPreview = nullptr;
};

void SetTitle(BFilePanel* panel, const char* title)
{
	BWindow* window = panel->Window();
	if (title != nullptr && window != nullptr && window->Lock()) {
		window->SetTitle(title);
		window->Unlock();
	}
}

}  // namespace

std::string LastPanelFolder(PanelPurpose purpose)
{
	if (purpose < 0 || purpose >= kPanelPurposeCount)
		return "";
	std::lock_guard<std::mutex> lock(sFoldersLock);
	return sLastFolders[purpose];
}

void SetLastPanelFolder(PanelPurpose purpose, const std::string& folder)
{
	if (purpose < 0 || purpose >= kPanelPurposeCount)
		return;
	std::lock_guard<std::mutex> lock(sFoldersLock);
	sLastFolders[purpose] = folder;
}

BFilePanel* NewFilePanel(file_panel_mode mode, uint32 what, const char* title,
	PanelPurpose purpose)
{
	BMessenger target(be_app_messenger);
	BMessage message(what);
	PurposePanel* panel = new PurposePanel(mode, &target, false, what != 0 ? &message : nullptr,
		purpose);
	BPath home;
	panel->StartIn(find_directory(B_USER_DIRECTORY, &home) == B_OK ? home.Path() : nullptr);
	SetTitle(panel, title);
	return panel;
}

BFilePanel* NewSoundPanel(const char* startFolder)
{
	PurposePanel* panel = new PurposePanel(B_OPEN_PANEL, nullptr, true, nullptr, kSoundsPanel);
	panel->StartIn(startFolder);
	panel->SetPreviewEnabled(true);
	return panel;
}

bool SavedName(const BMessage* message, std::string* prefix, std::string* name)
{
	entry_ref folder;
	const char* typed = nullptr;
	if (message->FindRef("directory", &folder) != B_OK || folder.path() == nullptr
		|| message->FindString("name", &typed) != B_OK || typed == nullptr || typed[0] == '\0'
		|| strchr(typed, '/') != nullptr)
		return false;
	const std::string directory = folder.path();
	*prefix = directory == "/" ? "/" : directory + "/";
	*name = typed;
	return true;
}

bool MayReplace(const std::string& prefix, const std::string& name)
{
	struct stat info;
	if (stat((prefix + name).c_str(), &info) != 0)
		return true;
	BAlert* alert = new BAlert("replace", ("replace " + name + "?").c_str(), "cancel", "replace",
		nullptr, B_WIDTH_AS_USUAL, B_WARNING_ALERT);
	alert->SetShortcut(0, B_ESCAPE);
	return alert->Go() == 1;
}
