// The application object: owns the song, the player, both windows, the open panel and the cursor
// runner, and routes the command messages between them.
#pragma once

#include <atomic>
#include <mutex>

#include <Application.h>
#include <EntryRef.h>
#include <Messenger.h>
#include <Rect.h>

#include <string>

#include "AudioOutput.h"
#include "EditHistory.h"
#include "KlapoHost.h"
#include "MidiLearn.h"
#include "Song.h"
#include "SongMode.h"
#include "SyncOptions.h"

class BFilePanel;
class HelpWindow;
class BMessageRunner;
class KlapoPlayer;
class LinkSession;
class PlayerMidiIn;
class KlapoWindow;
class OptionWindow;
class Renders;
class Sessions;

class Klapo : public BApplication, public KlapoHost {
public:
	Klapo();
	~Klapo() override;

	void MessageReceived(BMessage* message) override;  // application thread
	bool QuitRequested() override;                      // application thread
	void ReadyToRun() override;                         // application thread
	void RefsReceived(BMessage* message) override;      // application thread

	// What the track views and the windows ask of the application (KlapoHost.h).
	int16 GetActiveSound() override { return activeSound; }
	void SetActiveSound(int16 which) override;
	void StoreWindowRect(int32 kind, BRect frame) override;
	bool MayCloseMainWindow() override;
	void ReopenOptionWindow() override;
	status_t PostCommand(BMessage* message) override { return PostMessage(message); }
	using KlapoHost::PostCommand;
	// Window threads (KlapoMidiLearn.cpp): while learning, posts MSG_MIDI_TOUCHED; nothing
	// otherwise. The micropulse slider is known from its MSG_PULSE_SPEED; whatever chooses a
	// scene calls this with a kScene control.
	void ControlTouched(const MidiControl& control) override;
	// Application thread.
	void OpenOpenPanel(int64 which);
	void LoadFile(BMessage* message);

	// Main thread, before Run. A file from the command line; the files load into tracks 0, 1,
	// 2, ... in the order given once start-up is done (at most one per track).
	void AddStartupFile(const char* path);
	// Main thread, before Run: the session to open at start (klapo FILE.klapo), or the
	// autosave to recover (klapo --recover).
	void SetStartupSession(const char* path);
	void RecoverAtStartup();

	// Application thread. Puts the sound at `path` (empty: none) into track `which` and shows
	// its name, as undo and redo do, without recording a step; false when it cannot be loaded.
	bool PutSound(int16 which, const std::string& path);

	// Application thread (KitLoading.cpp). The first eight instruments of the drum kit at
	// `path` (its folder or its drumkit.xml) into tracks 0, 1, 2, ..., as one step; false,
	// said in an alert, when the kit can't be used, and then nothing changes.
	bool LoadKit(const char* path, bool undoable = true);
	// Main thread, before Run: the kit to load once start-up is done (--kit).
	std::string startupKit;

	// Fields in declared order.
	KlapoPlayer* player;
	// The tracks, the copy buffers, the edit history and the tracks' sound files. Opening a
	// session or starting afresh starts a new history (EditHistory::Clear).
	Song song;
	BFilePanel* openPanel;
	KlapoWindow* mainWindow;
	OptionWindow* optionWindow;
	BMessageRunner* cursorRunner;
	Relaxed<int16> activeSound;
	BRect mainWindowRect;
	BRect optionWindowRect;

	// Files that arrived before start-up was done, loaded at its end into tracks 0, 1, 2, ...
	entry_ref pendingFiles[kTrackCount];
	int32 pendingFileCount;
	// Set at the end of ReadyToRun, once the player and the windows exist.
	bool startupDone;
	// The windows delete themselves when they quit; their lock is taken through these, which
	// never touch a window that is gone.
	BMessenger mainWindowMessenger;
	BMessenger optionWindowMessenger;

	// Set by main before Run: JACK ports, Link and the pulses to a beat.
	SyncOptions syncOptions;
	// The session's own beats to a Link bar; the one played is --link-quantum's when given.
	void SetSessionLinkQuantum(int32 quantum);
	int32 LinkQuantum() const;
	int32 sessionLinkQuantum = 4;

	// Saving, opening and recovering sessions; lives as long as the application object.
	Sessions* sessions;
	// Rendering to a sound file beside playback (Ctrl+E); lives as long as the application.
	Renders* renders;
	// The help window (F1, ?), made the first time it is asked for.
	HelpWindow* helpWindow = nullptr;
	BMessenger helpWindowMessenger;

	// Application thread (KlapoAudioState.cpp), on every cursor tick and session check: what
	// the sound device is doing, at the end of the main window's title (" [jack: server gone]",
	// and " [xruns: N]" while playing once there were any). The title changes only when that
	// text does.
	void ShowAudioState();
	// Where ShowAudioState reads the device's state; a test puts a fake one here, with the
	// application locked.
	AudioOutputState (*audioStateSource)() = audio_output_state;
	std::string audioStatus;  // as last shown

	// MIDI learn: the knobs bound to controls, read from the settings at start-up and written
	// back at the end (KlapoMidiLearn.cpp). Application thread.
	MidiLearn midiLearn;

	// Any thread, while the program ends at once (see EmergencyExit.h): writes the settings
	// from the frames the windows last had, without waiting long for any of them.
	void WriteLastKnownSettings();

private:
	friend class Renders;
	friend class Sessions;

	void QueueStartupFile(const entry_ref& ref);
	void LoadPendingFiles();
	// Loads the file into track `which` and reports the result to the main window; an
	// undoable load is a step of the history (files from the command line are not).
	void LoadInto(const entry_ref& ref, int16 which, bool undoable = true);
	void ReportLoad(int64 which, const char* name);
	// Application thread: MSG_UNDO and MSG_REDO (KlapoHistory.cpp).
	void StepHistory(bool redo);
	// Application thread: a tempo the musician chose (the slider, a tempo key, a learned
	// knob) goes to the player, or to the Link session when it is on, and is one step to
	// undo; changes with the same non-zero merge key in a row are one step (one drag).
	void SetPeriodByHand(int64 period, uint64 mergeKey);
	// The period an undo or redo put back: played, proposed to Link, and shown.
	void RestorePeriod(int64 period);
	// Application thread: MSG_HELP shows the help window in front.
	void ShowHelp();
	void PlayCommand(BMessage* message);
	// Application thread: Link's start/stop or the JACK transport wants playback on or off.
	// Toggles against the state last asked for, not the player's (a player slower than the play
	// command has not got there yet, and one more toggle would undo it); false when that state
	// is already the one wanted.
	bool FollowPlaying(bool playing);
	// Application thread: the Link session (KlapoLink.cpp). Link() makes it on first use.
	LinkSession* Link();
	void SetLinkEnabled(bool enable);
	void LinkChanged();
	void ShowLinkPeers();
	// Application thread. A tempo from outside (a Link peer, the JACK transport's master)
	// sets the period, and the pulse slider shows it.
	void ApplyTempo(double tempo);
	// MSG_PULSE_SPEED while Link is on: proposes the tempo of its "period"; false with Link off.
	bool ProposeLinkTempo(BMessage* message);
	// Before a play command, with the state it asks for: the session hears of it (with
	// --link-start-stop); a start goes on the next bar.
	void LinkPlayingChanged(bool playing);
	int32 linkPeers = -1;
	double linkTempo = 0;
	// Application thread: the JACK transport (KlapoTransport.cpp), looked at on every
	// MSG_TRANSPORT_TICK while --jack-transport is given.
	void StartFollowingTransport();
	void FollowTransport();
	// Before a play command, with the state it asks for: the transport rolls or stops with it
	// (from frame 0 with `fromTop`, a MIDI Start); nothing when it already does.
	void LeadTransport(bool playing, bool fromTop = false);
	bool followingTransport = false;  // while the play command follows the transport
	// The sound device's MIDI input (JACK's midi_in), played while the player runs.
	PlayerMidiIn* midiIn = nullptr;
	// Application thread (KlapoMidiLearn.cpp): MSG_MIDI_CONTROL, MSG_MIDI_LEARN,
	// MSG_MIDI_FORGET and MSG_MIDI_TOUCHED.
	void MidiLearnMessage(BMessage* message);
	// A knob moves its control to `value` (0-127).
	void MoveBoundControl(const MidiControl& control, int32 value);
	// After the mode or the bindings changed: the title, the knobs the input posts, the help
	// window's list and the bindings the settings get.
	void MidiLearnChanged();
	// What the help window lists of the bindings.
	void ShowBindingsInHelp();
	std::atomic<bool> learning{false};  // read by ControlTouched on window threads
	TrackEdit midiEdit;  // a run of one knob's changes is one step, as a slider drag is
	std::vector<MidiBinding> savedBindings;  // under fFramesLock, for the settings
	BMessageRunner* transportRunner = nullptr;
	int8 transportRolling = -1;  // as last seen; -1 before the first look
	double transportTempo = 0;
	// Application thread: the scene keys and what follows a switch (KlapoScenes.cpp).
	// SceneCommand takes MSG_SCENE, MSG_NEW_SCENE and MSG_DELETE_SCENE; SceneTick, on every
	// cursor tick, catches the scene list up with a switch the player made on the bar.
	void SceneCommand(BMessage* message);
	void SceneTick();
	// The tracks hold another scene: the views, the options window and the title show it.
	void ShowScene();
	void CursorTick();
	// Application thread: the song keys (MSG_SONG) and song mode (KlapoSong.cpp). Song mode
	// starts its song again before every play and is followed on every cursor tick; its end
	// stops playback. The title shows the chain, or the entry playing.
	void SongCommand(BMessage* message);
	void StartSong();
	void SongBeforePlay();
	void FollowSong();
	void ShowSong();
	SongMode songMode;
	int32 songSelected = 0;     // the entry the song keys act on
	std::string songTitle;      // as last shown
	int32 songShownScene = -1;  // the scene the title last showed for the song
	void DrawRange(BMessage* message);
	void UpdatePlayButton();
	// Lock the window when it still exists; pair with its Unlock.
	bool LockMainWindow();
	bool LockOptionWindow();
	// The two frames to save: windows store them on their threads, the settings are written
	// on the main thread, or on whichever thread ends the program at once.
	std::mutex fFramesLock;
};
