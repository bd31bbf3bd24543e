#include "FilePanels.h"

#include <Alert.h>
#include <Application.h>
#include <EntryRef.h>
#include <Message.h>
#include <Window.h>

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

BFilePanel* NewFilePanel(file_panel_mode mode, uint32 what, const char* title)
{
	BMessenger target(be_app_messenger);
	BMessage message(what);
	BFilePanel* panel = new BFilePanel(mode, &target, nullptr, 0, false,
		what != 0 ? &message : nullptr, nullptr, false, true);
	const char* home = getenv("HOME");
	if (home != nullptr)
		panel->SetPanelDirectory(home);
	BWindow* window = panel->Window();
	if (window != nullptr && window->Lock()) {
		window->SetTitle(title);
		window->Unlock();
	}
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
