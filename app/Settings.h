// The settings file "KlapoPrefs" in the user's settings folder: one flattened message with the
// frames of the two windows ("klapoWindowRect", "optionWindowRect").
#pragma once

#include <Rect.h>
#include <SupportDefs.h>

// Application thread, at start-up. Replaces each frame that the file holds and leaves the other
// as it is; prints one fixed line for each problem.
void ReadSettings(BRect& mainFrame, BRect& optionFrame);

// Main thread, when the application object is destroyed. Writes the whole message to a
// temporary file in the same folder, flushes it to the disk and renames it over the settings
// file, so a failure at any point leaves the old file whole.
void WriteSettings(BRect mainFrame, BRect optionFrame);
