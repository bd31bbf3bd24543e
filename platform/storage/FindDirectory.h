// Well-known folders.
#pragma once

#include <SupportDefs.h>

class BPath;
class BVolume;

enum directory_which {
	B_USER_DIRECTORY = 3000,            // $HOME
	B_USER_CONFIG_DIRECTORY = 3001,     // same as the settings folder
	B_USER_SETTINGS_DIRECTORY = 3006,   // $XDG_CONFIG_HOME, else $HOME/.config
	B_SYSTEM_TEMP_DIRECTORY = 1010,     // $TMPDIR, else /tmp
};

// Any thread. Sets *path to the folder, whether it exists or not; with create, makes it (and
// its parents) when missing. B_BAD_VALUE for nullptr or an unknown folder, B_ENTRY_NOT_FOUND when
// no home folder is known, or the error of making the folder. The volume is ignored.
status_t find_directory(directory_which which, BPath* path, bool create = false,
	BVolume* volume = nullptr);
