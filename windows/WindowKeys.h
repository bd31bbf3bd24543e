// Keys that both windows answer the same way, whichever view has the focus.
#pragma once

class BWindow;

// Window thread, window locked (or not yet running). Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y
// redo: the shortcuts post MSG_UNDO and MSG_REDO to the application object.
void AddHistoryShortcuts(BWindow* window);
