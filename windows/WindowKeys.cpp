#include "WindowKeys.h"

#include <Application.h>
#include <Message.h>
#include <Window.h>

#include "KlapoMessages.h"

void AddHistoryShortcuts(BWindow* window)
{
	window->AddShortcut('z', 0, new BMessage(MSG_UNDO), be_app);
	window->AddShortcut('z', B_SHIFT_KEY, new BMessage(MSG_REDO), be_app);
	window->AddShortcut('y', 0, new BMessage(MSG_REDO), be_app);
}
