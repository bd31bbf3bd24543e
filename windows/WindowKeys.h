// Keys that every window of the program answers the same way, whichever view has the focus.
#pragma once

class BMessage;
class BWindow;

// Window thread, window locked (or not yet running). Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y
// redo: the shortcuts post MSG_UNDO and MSG_REDO to the application object.
void AddHistoryShortcuts(BWindow* window);

// Window thread, window locked (or not yet running). Ctrl+L turns MIDI learn on and off and
// Ctrl+Shift+L, while learning, makes the next control moved lose its binding: they post
// MSG_MIDI_LEARN and MSG_MIDI_FORGET to the application object.
void AddMidiLearnShortcuts(BWindow* window);

// Window thread. Whether a message is a press of F1 or of '?' (without Ctrl or Alt): the key
// that opens the help window, and closes it again.
bool IsHelpKey(const BMessage* message);
