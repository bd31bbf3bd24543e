// The program's own file panels: one kind for each purpose (sounds, sessions, renders), each
// listing only its own kind of file (with "show all" for the rest) and remembering the folder
// it was last left in, across runs through the settings file. The sound panel previews the
// selected file. A save panel's answer names a file in a folder.
#pragma once

#include <FilePanel.h>
#include <SupportDefs.h>

#include <string>

class BMessage;

enum PanelPurpose {
	kSoundsPanel,
	kSessionsPanel,
	kRendersPanel,
	kPanelPurposeCount,
};

// Any thread. The folder a panel of `purpose` was last hidden in, this run or (read from the
// settings) an earlier one; "" for none.
std::string LastPanelFolder(PanelPurpose purpose);
void SetLastPanelFolder(PanelPurpose purpose, const std::string& folder);

// Application thread. A sessions or renders panel that sends `what` to the application when
// the user confirms (0: the panel's own default message), in its last folder, else the home
// folder.
BFilePanel* NewFilePanel(file_panel_mode mode, uint32 what, const char* title,
	PanelPurpose purpose);

// Application thread. The open panel for sound files (several may be chosen; they go to the
// application as B_REFS_RECEIVED), in its last folder, else in `startFolder` (null: the
// working directory). Space or "play" previews the selected file on a voice of its own, until
// the selection moves or the panel hides.
BFilePanel* NewSoundPanel(const char* startFolder);

// Any thread. The folder (with its final '/') and the name of a save panel's answer; false for
// an answer without a folder or with a name that is empty or holds a '/'.
bool SavedName(const BMessage* message, std::string* prefix, std::string* name);

// Application thread. True when `prefix` + `name` does not exist or the user agrees to replace
// it ("replace NAME?"); for a name the panel did not ask about itself.
bool MayReplace(const std::string& prefix, const std::string& name);
