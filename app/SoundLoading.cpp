// Sound-file loading: the open panel, files from the panel, drops and the command line. A file
// always goes to the active track; files that come before start-up is done wait for it.
#include "Klapo.h"

#include <Alert.h>
#include <Entry.h>
#include <FilePanel.h>
#include <Message.h>
#include <Path.h>
#include <Roster.h>

#include <cstdio>

#include "DrumKit.h"
#include "FilePanels.h"
#include "KlapoMessages.h"
#include "KlapoPlayer.h"
#include "KlapoWindow.h"

static const char* const kPanelTitle = "open a soundfile: ";

void Klapo::OpenOpenPanel(int64)
{
	if (openPanel != nullptr) {
		if (!openPanel->IsShowing())
			openPanel->Show();
		return;
	}

	// The panel starts in the folder that holds the program itself.
	BPath folder;
	app_info info;
	if (GetAppInfo(&info) == B_OK) {
		BEntry program(&info.ref, false);
		BPath programPath;
		if (program.GetPath(&programPath) == B_OK)
			programPath.GetParent(&folder);
	}

	// Where the user last left it, on an earlier run too, when that folder is still there.
	openPanel = NewSoundPanel(folder.InitCheck() == B_OK ? folder.Path() : nullptr);
	BWindow* window = openPanel->Window();
	if (window != nullptr && window->Lock()) {
		window->SetTitle(kPanelTitle);
		window->Unlock();
	}
	openPanel->Show();
}

void Klapo::RefsReceived(BMessage* message)
{
	if (message->HasRef("refs"))
		LoadFile(message);
}

void Klapo::LoadFile(BMessage* message)
{
	entry_ref ref;
	if (message->FindRef("refs", &ref) != B_OK)
		return;

	if (!startupDone) {
		// Nothing to load into yet: every file waits for its own track.
		for (int32 i = 0; message->FindRef("refs", i, &ref) == B_OK; i++)
			QueueStartupFile(ref);
		return;
	}

	// One reading of the active track serves both the load and the report, even if the user
	// picks another track while the alert is open.
	int16 which = activeSound;
	LoadInto(ref, which);
}

void Klapo::LoadInto(const entry_ref& ref, int16 which, bool undoable)
{
	if (player == nullptr)
		return;
	// A kit folder (or its drumkit.xml) fills the tracks from the first.
	if (IsDrumKitPath(ref.path())) {
		LoadKit(ref.path(), undoable);
		return;
	}

	// A failed load leaves the track without a sound: that too is a step to undo.
	const std::string before = song.soundPaths[which];
	const bool loaded = player->InitSound(ref, which) == 0;
	song.soundPaths[which] = loaded && ref.path() != nullptr ? ref.path() : "";
	player->Midi().SetTrackNote(which, -1, song.soundPaths[which]);
	if (undoable) {
		TrackEdit edit;
		song.history.Begin(&edit, 0);
		song.history.NoteSound(&edit, which, before, song.soundPaths[which]);
		song.history.Commit(&edit);
	}

	if (!loaded) {
		BAlert* alert = new BAlert("can't load file",
			"i can't load that. is it a soundfile? is it too big?", "oki.", nullptr,
			nullptr, B_WIDTH_AS_USUAL, B_INFO_ALERT);
		alert->Go();
		ReportLoad(which, "empty");
		return;
	}
	ReportLoad(which, ref.name != nullptr ? ref.name : "empty");
}

void Klapo::ReportLoad(int64 which, const char* name)
{
	BMessage report(MSG_FILE_LOADED);
	report.AddInt64("which", which);
	report.AddString("name", name);
	// Does nothing once the window is gone.
	mainWindowMessenger.SendMessage(&report);
}

void Klapo::AddStartupFile(const char* path)
{
	entry_ref ref;
	if (ref.set_path(path) != B_OK) {
		// A relative name and no working directory to read it against: any guess would load
		// some other file.
		printf("can't load %s: the working directory can't be read\n", path);
		return;
	}
	QueueStartupFile(ref);
}

void Klapo::QueueStartupFile(const entry_ref& ref)
{
	if (pendingFileCount >= kTrackCount) {
		printf("more files than tracks, not loaded: %s\n", ref.path() ? ref.path() : "");
		return;
	}
	pendingFiles[pendingFileCount++] = ref;
}

void Klapo::LoadPendingFiles()
{
	// The kit first: sound files named beside it still go into tracks 0, 1, 2, ...
	if (!startupKit.empty())
		LoadKit(startupKit.c_str(), false);
	startupKit.clear();
	for (int32 i = 0; i < pendingFileCount; i++)
		LoadInto(pendingFiles[i], (int16)i, false);
	pendingFileCount = 0;
}
