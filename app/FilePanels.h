// The program's own file panels (sessions, renders): each opens in the user's home folder with
// a title of its own, and a save panel's answer names a file in a folder.
#pragma once

#include <FilePanel.h>
#include <SupportDefs.h>

#include <string>

class BMessage;

// Application thread. A panel that sends `what` to the application when the user confirms
// (0: the panel's own default message).
BFilePanel* NewFilePanel(file_panel_mode mode, uint32 what, const char* title);

// Any thread. The folder (with its final '/') and the name of a save panel's answer; false for
// an answer without a folder or with a name that is empty or holds a '/'.
bool SavedName(const BMessage* message, std::string* prefix, std::string* name);

// Application thread. True when `prefix` + `name` does not exist or the user agrees to replace
// it ("replace NAME?"); for a name the panel did not ask about itself.
bool MayReplace(const std::string& prefix, const std::string& name);
