// The real application object on the headless display and the offline audio device: start-up,
// routing and loading run as in the program, with a private settings folder and sound files
// written on the spot.
#pragma once

#include <Message.h>
#include <Rect.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Klapo.h"
#include "KlapoDataView.h"
#include "KlapoPlayer.h"
#include "KlapoWindow.h"
#include "OptionWindow.h"

class BAlert;

namespace shelltest {

// A fresh folder under /tmp, removed with its contents when the object goes.
class TempFolder {
public:
	explicit TempFolder(const char* prefix);
	~TempFolder();
	std::string Path(const std::string& name) const { return fPath + "/" + name; }
	const std::string& Path() const { return fPath; }

private:
	std::string fPath;
};

// A mono 16-bit WAV file of `frames` frames of a quiet square wave.
void WriteWav(const std::string& path, int32 frames = 4410);
void WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);

class ShellTest : public ::testing::Test {
protected:
	ShellTest();
	void SetUp() override;
	void TearDown() override;

	// Makes the application object, queues the files as the command line would (a session
	// file opens, sound files go into tracks 0, 1, 2, ...), runs its loop
	// and start-up, and waits until start-up is done. Standard output of start-up goes to
	// startupOutput. With `recover`, as klapo --recover starts.
	void Start(const std::vector<std::string>& files = {}, bool recover = false);
	// Closes the main window with its close button, as a user ends the program, then ends the
	// loopers still running and deletes the application object (which writes the settings).
	void CloseAndQuit();

	// Waits until the application has handled everything posted to it so far, and the player
	// what the application passed on to it.
	void Settle();
	void Post(BMessage* message);
	// Runs fn on the main window's thread (with its lock held), as a track view's code runs.
	void OnMainWindow(const std::function<void()>& fn);
	// The text track view `which` shows, read under the window lock.
	std::string NameOf(int32 which);
	// The alert that is showing (null, and a failure, when none comes), and "title|text" of it.
	BAlert* WaitForAlert();
	std::string AlertText(BAlert* alert);
	// Presses the alert's only button with Enter.
	void Dismiss(BAlert* alert);
	// Waits until the alert is no longer on screen; false when it stays.
	bool WaitGone(BAlert* alert);
	// Presses the key (Enter, Escape, ...) in the alert once it takes keys.
	void Answer(BAlert* alert, const char* key);

	std::string SettingsPath() const { return config.Path("KlapoPrefs"); }

	TempFolder config;
	TempFolder sounds;
	TempFolder state;  // $XDG_STATE_HOME: the autosave
	Klapo* app = nullptr;
	SyncOptions sync;  // the command line's options, given to the next Start
	std::string startupOutput;

private:
	// The main window and the player once start-up was done, for CloseAndQuit.
	BWindow* startedWindow = nullptr;
	BLooper* startedPlayer = nullptr;
};

}  // namespace shelltest
