// A whole program session for long runs and cost figures: the real application object on the
// headless display and the clock-paced null audio device, started and ended as a user does,
// and a driver that acts like a restless user through the display's input path.
//
// Everything here is called from one thread of the caller's (the session's driver thread).
#pragma once

#include <Point.h>
#include <SupportDefs.h>

#include <random>
#include <string>
#include <vector>

#include "Track.h"

class Klapo;
class KlapoDataView;
class KlapoWindow;

namespace session {

// Resident memory of this process now, and its peak, in kilobytes (-1 when unknown).
int64 resident_kilobytes();
int64 peak_resident_kilobytes();

// Chooses the headless display, the null audio device (its callback runs on a thread of its
// own, as a sound card's does) and `settingsFolder` for the settings. Before anything else.
void use_session_environment(const std::string& settingsFolder);

// Writes eight sounds into `folder`: `seconds` long each (0: lengths, rates and channel counts
// that differ from track to track).
std::vector<std::string> write_session_sounds(const std::string& folder, double seconds = 0);

// Starts the program with `files` on its command line and waits for start-up (null on failure).
Klapo* start_program(const std::vector<std::string>& files);
// Ends it with the main window's close button, then what BApplication::Run does afterwards.
void close_program(Klapo* app);

class Driver {
public:
	Driver(Klapo* app, const std::vector<std::string>& sounds, uint32 seed);

	// One action of a restless user: drawing, transforming, dragging a loop point, syncing,
	// loading, zooming or moving an option slider. false when the program stopped answering.
	bool Act();
	// The micropulse slider, moved as a user moves it: its message goes the whole way from the
	// main window through the application to the player.
	bool SetPeriodSlider(float position);
	// Lets the windows catch up, as a user's hand is slower than a queue.
	bool Settle();
	// Unmutes every muted track with its key, as a user does before listening: random mute
	// keys leave all eight muted now and then, which is a silence the program is right to play.
	bool UnmuteAll();

	int64 Actions() const { return fActions; }

private:
	int32 Pick(int32 n);
	KlapoDataView* View(int32 track);
	BPoint DataPoint(int32 track);
	bool Draw();
	bool Transform();
	bool DragLoopPoint();
	bool Load();
	bool Zoom();
	bool ChangeOption();

	Klapo* fApp;
	KlapoWindow* fWindow;
	std::vector<std::string> fSounds;
	std::mt19937 fRandom;
	int64 fActions = 0;
};

}  // namespace session
