// The application object: owns the track store, the copy buffers, the player, both windows,
// the open panel and the cursor runner, and routes the command messages between them.
#pragma once

#include <Application.h>
#include <Rect.h>

#include "Track.h"

class BFilePanel;
class BMessageRunner;
class KlapoPlayer;
class KlapoWindow;
class OptionWindow;

class Klapo : public BApplication {
public:
	Klapo();
	~Klapo() override;

	void MessageReceived(BMessage* message) override;  // application thread
	bool QuitRequested() override;                      // application thread
	void ReadyToRun() override;                         // application thread
	void RefsReceived(BMessage* message) override;      // application thread

	// Any thread: the index 0 to 7 of the active track.
	int16 GetActiveSound();
	// Main window thread (a track view), with the main window locked.
	void SetActiveSound(int16 which);
	// Window threads, when a window is asked to close.
	void StoreWindowRect(int32 kind, BRect frame);
	// Application thread.
	void OpenOpenPanel(int64 which);
	void LoadFile(BMessage* message);

	// Fields in declared order. The track views, the options window, the player and the cursor
	// tick reach the store and the buffers directly.
	KlapoPlayer* player;
	Track tracks[kTrackCount];
	float flipBuffer[kStepCapacity];
	float copyCurve[kStepCapacity];
	uint8 copyHits[kStepCapacity];
	BFilePanel* openPanel;
	KlapoWindow* mainWindow;
	OptionWindow* optionWindow;
	BMessageRunner* cursorRunner;
	Relaxed<int16> activeSound;
	BRect mainWindowRect;
	BRect optionWindowRect;
};

// The running application object.
inline Klapo* klapo_app()
{
	return static_cast<Klapo*>(be_app);
}
