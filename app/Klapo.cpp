// The application object's life: construction, destruction, the active track and the window
// frames. Start-up, message routing, playback commands and loading live in their own files.
#include "Klapo.h"

#include <FilePanel.h>
#include <MessageRunner.h>
#include <OS.h>

#include <cstdlib>
#include <cstring>

#include "KlapoDataView.h"
#include "KlapoMessages.h"
#include "KlapoWindow.h"
#include "OptionWindow.h"
#include "Settings.h"

static const char* const kSignature = "application/x-vnd.qex.Klapo";

Klapo::Klapo()
	:
	BApplication(kSignature),
	player(nullptr),
	openPanel(nullptr),
	mainWindow(nullptr),
	optionWindow(nullptr),
	cursorRunner(nullptr),
	activeSound(0),
	mainWindowRect(0, 0, -1, -1),
	optionWindowRect(0, 0, -1, -1),
	pendingFileCount(0),
	startupDone(false),
	history(tracks)
{
	// Hit-list generation draws from random(); a new pattern every run.
	srandom((unsigned int)(system_time() & 0xffffffff));

	memset(flipBuffer, 0, sizeof(flipBuffer));
	memset(copyCurve, 0, sizeof(copyCurve));
	memset(copyHits, 0, sizeof(copyHits));
}

Klapo::~Klapo()
{
	// Without start-up nothing is known about the windows; the old file stays as it is.
	if (startupDone)
		WriteSettings(mainWindowRect, optionWindowRect);

	delete cursorRunner;
	cursorRunner = nullptr;
	delete openPanel;
	openPanel = nullptr;
}

void Klapo::SetActiveSound(int16 which)
{
	if (which < 0 || which >= kTrackCount)
		return;

	int16 previous = activeSound;
	activeSound = which;

	// The caller (a track view) already holds the main window's lock; taking it again first
	// keeps the lock order, main window before options window, for any other caller.
	bool mainLocked = LockMainWindow();

	if (LockOptionWindow()) {
		optionWindow->SetWhich(which);
		optionWindow->Unlock();
	}

	if (mainLocked) {
		// The old track no longer shows itself as active, the new one does.
		for (int16 index : {previous, which}) {
			KlapoDataView* view = mainWindow->dataViews[index];
			if (view != nullptr)
				view->DrawControls();
			if (which == previous)
				break;
		}
		mainWindow->Unlock();
	}
}

bool Klapo::LockMainWindow()
{
	return mainWindow != nullptr && mainWindowMessenger.LockTarget();
}

bool Klapo::LockOptionWindow()
{
	return optionWindow != nullptr && optionWindowMessenger.LockTarget();
}

void Klapo::StoreWindowRect(int32 kind, BRect frame)
{
	switch (kind) {
		case RECT_MAIN_WINDOW:
			mainWindowRect = frame;
			break;
		case RECT_OPTION_WINDOW:
			optionWindowRect = frame;
			break;
		default:
			break;
	}
}
