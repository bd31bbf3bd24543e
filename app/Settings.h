// The settings file "KlapoPrefs" in the user's settings folder: one flattened message with the
// frames of the two windows ("klapoWindowRect", "optionWindowRect") and, from version 2
// ("klapoSettingsVersion"), the folder each kind of file panel was last left in
// ("soundPanelFolder", "sessionPanelFolder", "renderPanelFolder"; FilePanels.h), and the MIDI
// learn bindings, when there are any ("midiBinding", one int32 for each: the channel in the top
// byte, then the controller number, the control's kind and its index; MidiLearn.h).
#pragma once

#include <Rect.h>
#include <SupportDefs.h>

#include <vector>

#include "MidiLearn.h"

// Application thread, at start-up. Replaces each frame that the file holds and leaves the other
// as it is; prints one fixed line for each problem. A file that is not a regular file (a FIFO, a
// folder) is not readable settings. A stored frame that no window could open at (not finite,
// empty, or wider or taller than 16,384 pixels) leaves that default in place without a line.
// The panels' folders become LastPanelFolder's (none for a missing or relative one), silently:
// files written before they were kept have none. The MIDI bindings go to `bindings` (when
// given), those that name no channel, controller or control dropped silently.
void ReadSettings(BRect& mainFrame, BRect& optionFrame,
	std::vector<MidiBinding>* bindings = nullptr);

// Main thread, when the application object is destroyed. Writes the whole message to a new
// temporary file in the same folder, flushes it to the disk and renames it over the settings
// file (over a link's target when the settings file is a link), so a failure at any point
// leaves the old file whole. The panels' folders are LastPanelFolder's.
void WriteSettings(BRect mainFrame, BRect optionFrame,
	const std::vector<MidiBinding>& bindings = {});
