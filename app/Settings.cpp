// Reading and writing the settings file.
#include "Settings.h"

#include <Entry.h>
#include <File.h>
#include <FindDirectory.h>
#include <Message.h>
#include <Path.h>

#include <cstdio>
#include <unistd.h>

static const char* const kSettingsName = "KlapoPrefs";
static const char* const kMainKey = "klapoWindowRect";
static const char* const kOptionKey = "optionWindowRect";

// "<settings folder>/KlapoPrefs", creating the folder when needed; false when there is none.
static bool SettingsPath(char* path, size_t size)
{
	BPath folder;
	if (find_directory(B_USER_SETTINGS_DIRECTORY, &folder, true) != B_OK)
		return false;
	int length = snprintf(path, size, "%s/%s", folder.Path(), kSettingsName);
	return length > 0 && (size_t)length < size;
}

void ReadSettings(BRect& mainFrame, BRect& optionFrame)
{
	char path[B_PATH_NAME_LENGTH];
	BFile file;
	if (!SettingsPath(path, sizeof(path)) || file.SetTo(path, B_READ_ONLY) != B_OK) {
		printf("couldn't open settings file...\n");
		return;
	}

	BMessage settings;
	if (settings.Unflatten(&file) != B_OK)
		printf("trouble unflattening message\n");

	if (settings.FindRect(kMainKey, &mainFrame) != B_OK)
		printf("trouble reading klapoWindowRect\n");
	if (settings.FindRect(kOptionKey, &optionFrame) != B_OK)
		printf("trouble reading optionWindowRect\n");

	file.Unset();
}

void WriteSettings(BRect mainFrame, BRect optionFrame)
{
	char path[B_PATH_NAME_LENGTH];
	char temporary[B_PATH_NAME_LENGTH + 32];
	BFile file;
	bool named = SettingsPath(path, sizeof(path));
	if (named) {
		snprintf(temporary, sizeof(temporary), "%s.%d.tmp", path, (int)getpid());
		named = file.SetTo(temporary, B_READ_WRITE | B_CREATE_FILE | B_ERASE_FILE) == B_OK;
	}
	if (!named) {
		printf("couldn't write settings...\n");
		return;
	}

	BMessage settings(0);
	if (settings.AddRect(kMainKey, mainFrame) != B_OK)
		printf("trouble writing klapoWindowRect\n");
	if (settings.AddRect(kOptionKey, optionFrame) != B_OK)
		printf("trouble writing optionWindowRect\n");

	// Only a message that reached the disk whole replaces the old file.
	bool written = settings.Flatten(&file) == B_OK && file.Sync() == B_OK;
	file.Unset();
	if (written)
		written = rename_entry(temporary, path) == B_OK;
	if (!written) {
		printf("trouble writing flattened message\n");
		unlink(temporary);
	}
}
