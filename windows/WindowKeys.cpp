#include "WindowKeys.h"

#include <AppDefs.h>
#include <Application.h>
#include <InterfaceDefs.h>
#include <Message.h>
#include <Window.h>

#include "KlapoMessages.h"

void AddHistoryShortcuts(BWindow* window)
{
	window->AddShortcut('z', 0, new BMessage(MSG_UNDO), be_app);
	window->AddShortcut('z', B_SHIFT_KEY, new BMessage(MSG_REDO), be_app);
	window->AddShortcut('y', 0, new BMessage(MSG_REDO), be_app);
}

void AddMidiLearnShortcuts(BWindow* window)
{
	window->AddShortcut('l', 0, new BMessage(MSG_MIDI_LEARN), be_app);
	window->AddShortcut('l', B_SHIFT_KEY, new BMessage(MSG_MIDI_FORGET), be_app);
}

bool IsHelpKey(const BMessage* message)
{
	if (message->what != B_KEY_DOWN)
		return false;
	const char* bytes = nullptr;
	int32 key = 0;
	int32 held = 0;
	if (message->FindString("bytes", &bytes) != B_OK || bytes == nullptr)
		return false;
	message->FindInt32("key", &key);
	message->FindInt32("modifiers", &held);
	if ((held & (B_COMMAND_KEY | B_OPTION_KEY)) != 0)
		return false;
	return (bytes[0] == '?' && bytes[1] == '\0')
		|| (bytes[0] == B_FUNCTION_KEY && key == B_F1_KEY);
}

bool SceneKeyOf(const BMessage* message, BMessage* command)
{
	if (message->what != B_KEY_DOWN)
		return false;
	const char* bytes = nullptr;
	int32 held = 0;
	if (message->FindString("bytes", &bytes) != B_OK || bytes == nullptr || bytes[0] == '\0'
		|| bytes[1] != '\0')
		return false;
	message->FindInt32("modifiers", &held);
	if ((held & (B_COMMAND_KEY | B_CONTROL_KEY)) != 0)
		return false;
	const bool alt = (held & B_OPTION_KEY) != 0;
	const char c = bytes[0];
	if (c >= '1' && c <= '9') {
		*command = BMessage(MSG_SCENE);
		command->AddInt32("index", c - '1');
		command->AddBool("atOnce", alt);
		return true;
	}
	if (alt)
		return false;
	if (c == B_PAGE_DOWN || c == B_PAGE_UP) {
		*command = BMessage(MSG_SCENE);
		command->AddInt32("step", c == B_PAGE_DOWN ? 1 : -1);
		command->AddBool("atOnce", (held & B_SHIFT_KEY) != 0);
		return true;
	}
	if (c == 'n' || c == 'x') {
		*command = BMessage(c == 'n' ? MSG_NEW_SCENE : MSG_DELETE_SCENE);
		return true;
	}
	return false;
}
