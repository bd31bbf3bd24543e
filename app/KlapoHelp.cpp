// The help window: made on the first F1 or '?', then shown again in front.
#include "Klapo.h"

#include "HelpWindow.h"

void Klapo::ShowHelp()
{
	if (helpWindow == nullptr) {
		// Over the main window's tracks, clear of its control column.
		BPoint where(mainWindowRect.left + 116, mainWindowRect.top + 24);
		if (!mainWindowRect.IsValid())
			where = BPoint(150, 120);
		helpWindow = new HelpWindow(where);
		helpWindowMessenger = BMessenger(helpWindow);
		ShowBindingsInHelp();
		helpWindow->Show();
		return;
	}
	if (!helpWindowMessenger.LockTarget())
		return;
	if (helpWindow->IsHidden())
		helpWindow->Show();
	helpWindow->Activate();
	helpWindow->Unlock();
}
