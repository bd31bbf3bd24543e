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

// Window thread. The scene command a key press stands for, filled into `command`: digits 1 to 9
// choose that scene, Page Down and Page Up the next and the one before (MSG_SCENE with int32
// "index" or "step"; bool "atOnce" with Alt on a digit or Shift on a page key: a switch that
// does not wait for the bar); n makes a new scene from the current one (MSG_NEW_SCENE), x
// deletes the current scene (MSG_DELETE_SCENE). Ctrl with any of them is no scene key.
bool SceneKeyOf(const BMessage* message, BMessage* command);
