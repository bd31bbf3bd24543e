// Keys that every window of the program answers the same way, whichever view has the focus.
#pragma once

class BMessage;
class BWindow;

// Window thread, window locked (or not yet running). Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y
// redo: the shortcuts post MSG_UNDO and MSG_REDO to the application object.
void AddHistoryShortcuts(BWindow* window);

// Window thread. Whether a message is a press of F1 or of '?' (without Ctrl or Alt): the key
// that opens the help window, and closes it again.
bool IsHelpKey(const BMessage* message);
