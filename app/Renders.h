// Rendering the program's state to a sound file while it plays (Ctrl+E): the save panel
// "render to a sound file: ", one render job at a time (RenderJob.h), its progress window,
// and the alert at its end ("rendered NAME" with the length and the peak, or why not).
// Ctrl+Alt+E (MSG_RENDER with "stems" true) also writes the stems of the tracks that sound
// into a new folder beside the file: the file's name without its ending, plus "-stems".
//
// Application thread, unless a function says otherwise.
#pragma once

#include <Messenger.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

class BAlert;
class BFilePanel;
class BMessage;
class Klapo;
class RenderJob;
class RenderWindow;

class Renders {
public:
	explicit Renders(Klapo* app);
	// Ends a render still running (as Quitting does) and waits for the alerts' threads.
	~Renders();

	// Handles the render commands; false for any other message.
	bool MessageReceived(BMessage* message);
	// The application's quit: a render that runs is ended (nothing is left at its file), the
	// progress window, the panel and any alert close.
	void Quitting();

	// While a render runs: its file. Empty otherwise.
	std::string Rendering() const;

private:
	void ShowPanel(bool stems);
	void Chosen(BMessage* message);
	void Begin(const std::string& out, const std::string& stemFolder);
	void Ended();
	void CloseWindow();
	// An alert shown from a thread of its own, so that the application's thread (and the
	// playheads it moves) goes on while it is up.
	void Tell(const char* title, const std::string& text);

	Klapo* fApp;
	BFilePanel* fPanel;
	std::unique_ptr<RenderJob> fJob;
	// The folder made for the running job's stems; empty when it writes none.
	std::string fStemFolder;
	RenderWindow* fWindow;
	BMessenger fWindowMessenger;
	std::vector<BMessenger> fAlerts;
	std::vector<std::thread> fAlertThreads;
	bool fQuitting;
};
