// Sessions in the program: saving (under the current name, a new one, or into a folder of its
// own together with copies of the sounds), opening, starting afresh, the main window's title,
// the question before a session with changes is closed, the autosave every 30 s and at quit,
// and recovering the autosave of a run that did not end cleanly (SessionAutosave.cpp).
//
// A session is changed when what it holds (everything saved but the playheads and the active
// track) differs from what it held when it was last saved or opened. That is found by comparing
// the two, twice a second and before every question, so no edit needs to say that it edited.
//
// Application thread, unless a function says otherwise.
#pragma once

#include <SupportDefs.h>

#include <Messenger.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Autosaves.h"
#include "Track.h"

class BAlert;
class BFilePanel;
class BMessage;
class BMessageRunner;
class Klapo;
struct SessionState;

class Sessions {
public:
	explicit Sessions(Klapo* app);
	~Sessions();

	// Main thread, before the application runs: the session to open at start, or the
	// autosave to recover (its state comes back without a name).
	void SetStartupSession(const char* path);
	void SetRecover(bool recover) { fRecover = recover; }

	// Once start-up has made the windows and the player: says whether a run ended uncleanly
	// and offers its autosave (or recovers one), opens the start-up session, starts the check
	// for changes.
	void Start();
	// The application's quit, before the player is asked to quit: the autosave, when the
	// session has changes that are not saved.
	void Quitting();
	// A clean end, from the application object's destructor.
	void Ended();
	// This run's autosave, now rather than at the check's next 30 s.
	void AutosaveNow();
	// This run's autosaves (application thread).
	const Autosaves& RunAutosaves() const { return *fAutosaves; }

	// Handles the session commands, the panels' answers, the check and the close; false for
	// any other message.
	bool MessageReceived(BMessage* message);

	// Main window thread, when the user closes it: true to close now. A named session with
	// changes is asked about first (false); the application quits once the user has answered.
	bool MayCloseMainWindow();

	// Opens the session file (an alert says why when it cannot); B_OK once it is in place.
	status_t Open(const std::string& path);
	// Saves to `path`; an alert names the file and the reason when that fails.
	status_t SaveTo(const std::string& path);
	// Whether the session holds changes since it was last saved or opened.
	bool Changed();
	// The file of the current session; empty when none was saved or opened.
	const std::string& Path() const { return fPath; }
	// Everything a save would write now (the zoom flags as the main window shows them).
	std::unique_ptr<SessionState> Capture();

private:
	void Replace(const SessionState& state, std::vector<std::string>* missing);
	void Check();
	void Autosave(const SessionState& state);
	void UpdateTitle(bool changed);
	void ShowSavePanel(bool withSounds);
	void ShowOpenPanel();
	void SaveRequested(BMessage* message);
	status_t SaveWithSounds(const std::string& folder, const std::string& path);
	void New();
	// Asks "save changes to NAME?" when the session has changes; true to go on.
	bool MayDiscard();

	// The autosave and recovery (SessionAutosave.cpp).
	void NoteUncleanEnd(const std::vector<Autosaves::Left>& dead);
	void OfferRecovery(const Autosaves::Left& left);
	void RecoveryAnswered();
	// Opens a dead run's autosave as unnamed work; its run counts as recovered once this run's
	// own autosave holds the work (at once when `now`) or it is saved under a name.
	status_t Recover(const Autosaves::Left& left, bool now);
	void RecoveredIfSafe(bool changed);
	void NothingToRecover();
	// Says a new autosave problem (empty: none any more) on standard output and, unless the
	// program quits, in an alert; the same problem again says nothing.
	void ReportAutosave(const std::string& problem);
	// Shows the alert on a thread of its own, so that the application's thread goes on; with
	// `answer` the button pressed goes there and MSG_RECOVERY_ANSWERED to the application.
	void ShowAlert(BAlert* alert, std::shared_ptr<std::atomic<int32>> answer = nullptr);

	Klapo* fApp;
	std::string fPath;
	std::unique_ptr<SessionState> fSaved;
	std::unique_ptr<SessionState> fAutosaved;
	BFilePanel* fOpenPanel;
	BFilePanel* fSavePanel;
	bool fSavingWithSounds;
	BMessageRunner* fCheckRunner;
	bigtime_t fLastAutosave;
	bool fTitleChanged;
	std::string fStartupSession;
	bool fRecover;
	std::unique_ptr<Autosaves> fAutosaves;
	std::string fAutosaveProblem;
	bool fQuitting;
	// The autosave offered in the alert at start, and the alert's answer.
	std::unique_ptr<Autosaves::Left> fOffered;
	std::shared_ptr<std::atomic<int32>> fOfferAnswer;
	// A dead run's autosave that was opened, until this run's own work holds it.
	std::unique_ptr<Autosaves::Left> fRecovering;
	std::vector<BMessenger> fAlerts;
	std::vector<std::thread> fAlertThreads;
	// Read by the main window's thread.
	std::atomic<bool> fNamed;
	std::atomic<bool> fCloseAgreed;
	// The zoom flags last seen, for a capture once the main window has gone (the autosave at
	// quit); the window leaves them here as it closes.
	std::atomic<bool> fZoomSeen[kTrackCount];
};
