// The application object's life: construction, destruction, the active track and the window
// frames. Start-up, message routing, playback commands and loading live in their own files.
#include "Klapo.h"

#include <EmergencyExit.h>
#include <FilePanel.h>
#include <InterfaceDefs.h>
#include <MessageRunner.h>
#include <OS.h>

#include <cstdlib>
#include <cstring>

#include "KlapoDataView.h"
#include "KlapoMessages.h"
#include "KlapoWindow.h"
#include "OptionWindow.h"
#include "Renders.h"
#include "Sessions.h"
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
	sessions(new Sessions(this)),
	renders(new Renders(this))
{
}

Klapo::~Klapo()
{
	set_emergency_save(nullptr, nullptr);
	// Without start-up, or without a display to show the windows on, nothing is known about
	// them; the old file stays as it is.
	if (startupDone && !display_missing()) {
		std::lock_guard<std::mutex> guard(fFramesLock);
		WriteSettings(mainWindowRect, optionWindowRect, savedBindings);
		sessions->Ended();
	}
	delete renders;
	renders = nullptr;
	delete sessions;
	sessions = nullptr;

	delete cursorRunner;
	cursorRunner = nullptr;
	delete transportRunner;
	transportRunner = nullptr;
	delete openPanel;
	openPanel = nullptr;
}

void Klapo::SetActiveSound(int16 which)
{
	if (which < 0 || which >= kTrackCount)
		return;

	int16 previous = activeSound;
	activeSound = which;

	if (LockOptionWindow()) {
		optionWindow->SetWhich(which);
		optionWindow->Unlock();
	}

	// A track view calls this on the main window's thread, which draws at once; the
	// application's thread (a session, an undo) has it posted to the window.
	if (LockMainWindow()) {
		mainWindow->ShowActiveTrack(previous, which);
		mainWindow->Unlock();
	}
}

void Klapo::SetStartupSession(const char* path)
{
	sessions->SetStartupSession(path);
}

void Klapo::RecoverAtStartup()
{
	sessions->SetRecover(true);
}

bool Klapo::MayCloseMainWindow()
{
	return sessions->MayCloseMainWindow();
}

void Klapo::ReopenOptionWindow()
{
	if (optionWindow != nullptr)
		optionWindow->Reopen();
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
	std::lock_guard<std::mutex> guard(fFramesLock);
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

void Klapo::WriteLastKnownSettings()
{
	// A window stuck with its lock held keeps the frame it last stored.
	static const bigtime_t kLockWait = 200000;
	if (!startupDone)
		return;
	BRect mainFrame;
	BRect optionFrame;
	std::vector<MidiBinding> bindings;
	{
		std::lock_guard<std::mutex> guard(fFramesLock);
		mainFrame = mainWindowRect;
		optionFrame = optionWindowRect;
		bindings = savedBindings;
	}
	if (BLooper::LockIfAlive(mainWindow, kLockWait) == B_OK) {
		mainFrame = mainWindow->Frame();
		mainWindow->Unlock();
	}
	if (BLooper::LockIfAlive(optionWindow, kLockWait) == B_OK) {
		optionFrame = optionWindow->Frame();
		optionWindow->Unlock();
	}
	WriteSettings(mainFrame, optionFrame, bindings);
}
