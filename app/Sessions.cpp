#include "Sessions.h"

#include <Alert.h>
#include <AppDefs.h>
#include <AtomicWrite.h>
#include <EntryRef.h>
#include <FilePanel.h>
#include <Message.h>
#include <MessageRunner.h>
#include <OS.h>
#include <PathParts.h>
#include <SafeOpen.h>
#include <SimpleGameSound.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "FilePanels.h"
#include "Klapo.h"
#include "KlapoMessages.h"
#include "KlapoPlayer.h"
#include "KlapoWindow.h"
#include "PulsePeriod.h"
#include "SessionFile.h"
#include "SessionFileName.h"
#include "SessionFormat.h"
#include "SessionState.h"

namespace {

const bigtime_t kCheckInterval = 500000;
const bigtime_t kAutosaveInterval = 30000000;

// The name a session goes by: its file's name without ".klapo".
std::string SessionName(const std::string& path)
{
	return WithoutSessionEnding(LeafOf(path));
}

// Against the working directory, as entry_ref resolves a relative path; as given when that
// cannot be read (opening it then says why).
std::string Absolute(const std::string& path)
{
	entry_ref ref(path.c_str());
	return ref.path() != nullptr ? std::string(ref.path()) : path;
}

// Go() without an invoker waits for the answer, so the caller goes on only once the alert is
// closed.
void Tell(const char* title, const std::string& text)
{
	BAlert* alert = new BAlert(title, text.c_str(), "oki.", nullptr, nullptr, B_WIDTH_AS_USUAL,
		B_WARNING_ALERT);
	alert->Go();
}

}  // namespace

Sessions::Sessions(Klapo* app)
	:
	fApp(app),
	fSaved(new SessionState()),
	fOpenPanel(nullptr),
	fSavePanel(nullptr),
	fSavingWithSounds(false),
	fCheckRunner(nullptr),
	fLastAutosave(0),
	fTitleChanged(false),
	fRecover(false),
	fAutosaves(new Autosaves(Autosaves::UsersFolder())),
	fQuitting(false),
	fNamed(false),
	fCloseAgreed(false)
{
	for (std::atomic<bool>& zoomed : fZoomSeen)
		zoomed = false;
}

Sessions::~Sessions()
{
	for (BMessenger& alert : fAlerts)
		alert.SendMessage(B_QUIT_REQUESTED);
	for (std::thread& thread : fAlertThreads)
		thread.join();
	delete fCheckRunner;
	delete fOpenPanel;
	delete fSavePanel;
}

void Sessions::SetStartupSession(const char* path)
{
	if (!fStartupSession.empty()) {
		printf("one session at a time, not opened: %s\n", path);
		return;
	}
	fStartupSession = Absolute(path);
}

void Sessions::Start()
{
	if (fApp->syncOptions.linkQuantumGiven)
		fApp->SetSessionLinkQuantum(fApp->syncOptions.linkQuantum);
	fSaved = Capture();
	fAutosaved.reset(new SessionState(*fSaved));
	fLastAutosave = system_time();
	if (fAutosaves->Folder().empty())
		ReportAutosave("neither XDG_STATE_HOME nor HOME is set");

	std::vector<Autosaves::Left> dead = fAutosaves->Dead();
	NoteUncleanEnd(dead);
	if (fRecover) {
		if (dead.empty())
			NothingToRecover();
		else
			Recover(dead.front(), false);
	} else {
		if (!fStartupSession.empty())
			Open(fStartupSession);
		if (!dead.empty() && dead.front().Unclean())
			OfferRecovery(dead.front());
	}

	BMessage check(MSG_SESSION_CHECK);
	fCheckRunner = new BMessageRunner(be_app_messenger, &check, kCheckInterval);
}

bool Sessions::MessageReceived(BMessage* message)
{
	switch (message->what) {
		case MSG_SAVE_SESSION:
			if (fPath.empty())
				ShowSavePanel(false);
			else
				SaveTo(fPath);
			return true;
		case MSG_SAVE_SESSION_AS:
			ShowSavePanel(false);
			return true;
		case MSG_SAVE_WITH_SOUNDS:
			ShowSavePanel(true);
			return true;
		case B_SAVE_REQUESTED:
			SaveRequested(message);
			return true;
		case MSG_OPEN_SESSION:
			if (MayDiscard())
				ShowOpenPanel();
			return true;
		case MSG_SESSION_CHOSEN: {
			entry_ref ref;
			if (message->FindRef("refs", &ref) == B_OK && ref.path() != nullptr)
				Open(ref.path());
			return true;
		}
		case MSG_NEW_SESSION:
			if (MayDiscard())
				New();
			return true;
		case MSG_SESSION_CHECK:
			Check();
			// While stopped this is the only tick there is.
			fApp->ShowAudioState();
			// An opened session brings its own chain.
			fApp->ShowSong();
			return true;
		case MSG_RECOVERY_ANSWERED:
			RecoveryAnswered();
			return true;
		case MSG_CLOSE_SESSION:
			if (MayDiscard()) {
				fCloseAgreed = true;
				be_app->PostMessage(B_QUIT_REQUESTED);
			}
			return true;
		default:
			return false;
	}
}

// Runs on the window's thread, so it reads only atomics and the window itself, and leaves
// comparing and asking to the application's thread. A named session is sent there even without
// changes; MayDiscard() then agrees at once.
bool Sessions::MayCloseMainWindow()
{
	if (fCloseAgreed || !fNamed) {
		for (int16 t = 0; t < kTrackCount; t++)
			fZoomSeen[t] = fApp->mainWindow->IsZoomed(t);
		return true;
	}
	be_app->PostMessage(MSG_CLOSE_SESSION);
	return false;
}

std::unique_ptr<SessionState> Sessions::Capture()
{
	std::unique_ptr<SessionState> state(new SessionState());
	CaptureTracks(fApp->song.tracks, state.get());
	for (int32 t = 0; t < kTrackCount; t++)
		state->tracks[t].sound = fApp->song.soundPaths[t];
	if (fApp->LockMainWindow()) {
		for (int16 t = 0; t < kTrackCount; t++)
			fZoomSeen[t] = fApp->mainWindow->IsZoomed(t);
		fApp->mainWindow->Unlock();
	}
	for (int32 t = 0; t < kTrackCount; t++)
		state->tracks[t].zoomed = fZoomSeen[t];
	if (fApp->player != nullptr) {
		int64 period = fApp->player->GetMPulseSpeed();
		state->microPulsePeriod = period < 0 ? 0
			: period > kMaxMicroPulsePeriod ? kMaxMicroPulsePeriod : period;
		for (int32 t = 0; t < kTrackCount; t++)
			state->tracks[t].midiNote = (int16)fApp->player->Midi().ChosenNote(t);
	}
	state->activeTrack = fApp->activeSound;
	state->wholeSteps = fApp->song.wholeSteps;
	state->linkQuantum = fApp->sessionLinkQuantum;
	CaptureScenes(fApp->song, state.get());
	return state;
}

bool Sessions::Changed()
{
	return !SameContent(*Capture(), *fSaved);
}

void Sessions::Check()
{
	std::unique_ptr<SessionState> state = Capture();
	bool changed = !SameContent(*state, *fSaved);
	if (changed != fTitleChanged)
		UpdateTitle(changed);
	RecoveredIfSafe(changed);
	bigtime_t now = system_time();
	if (now - fLastAutosave >= kAutosaveInterval) {
		fLastAutosave = now;
		if (changed && !SameContent(*state, *fAutosaved))
			Autosave(*state);
	}
}

void Sessions::UpdateTitle(bool changed)
{
	fTitleChanged = changed;
	if (fApp->mainWindow != nullptr && fApp->LockMainWindow()) {
		fApp->mainWindow->SetSessionTitle(fPath.empty() ? "" : SessionName(fPath).c_str(),
			changed);
		fApp->mainWindow->Unlock();
	}
}

status_t Sessions::SaveTo(const std::string& path)
{
	std::unique_ptr<SessionState> state = Capture();
	std::string reason;
	AtomicReplace replace = AtomicReplace::kWritableOnly;
	if (CheckAtomicTarget(path.c_str(), replace, &reason) == B_NOT_ALLOWED) {
		// The user made it read-only; it is replaced only when they say so now.
		const std::string text = LeafOf(path) + " is read-only. replace it anyway?";
		BAlert* alert = new BAlert("read-only", text.c_str(), "cancel", "replace", nullptr,
			B_WIDTH_AS_USUAL, B_WARNING_ALERT);
		alert->SetShortcut(0, B_ESCAPE);
		if (alert->Go() != 1)
			return B_ERROR;
		replace = AtomicReplace::kEvenReadOnly;
	}
	if (WriteSessionFile(path.c_str(), *state, &reason, replace) != B_OK) {
		Tell("can't save session", "can't save " + path + ": " + reason);
		return B_ERROR;
	}
	fPath = path;
	fNamed = true;
	fSaved = std::move(state);
	UpdateTitle(false);
	return B_OK;
}

status_t Sessions::Open(const std::string& path)
{
	std::unique_ptr<SessionState> state(new SessionState());
	std::string problem;
	if (ReadSessionFile(path.c_str(), state.get(), &problem) != B_OK) {
		Tell("can't open session", problem == kNotASession
			? LeafOf(path) + " " + kNotASession : "can't open session " + path + ": " + problem);
		return B_ERROR;
	}
	std::vector<std::string> missing;
	Replace(*state, &missing);
	fPath = path;
	fNamed = true;
	fSaved = std::move(state);
	UpdateTitle(false);
	if (!missing.empty()) {
		std::string text = "these sound files were not found, their tracks stay empty:";
		for (const std::string& sound : missing)
			text += "\n" + sound;
		Tell("sounds not found", text);
	}
	if (!fSaved->notes.empty()) {
		std::string text = "parts of the session's scenes or song were put right:";
		for (const std::string& note : fSaved->notes)
			text += "\n" + note;
		Tell("session put right", text);
	}
	return B_OK;
}

void Sessions::New()
{
	// A new session takes the bar the command line asked for, as the first one does.
	SessionState fresh;
	if (fApp->syncOptions.linkQuantumGiven)
		fresh.linkQuantum = fApp->syncOptions.linkQuantum;
	Replace(fresh, nullptr);
	fPath.clear();
	fNamed = false;
	fSaved = Capture();
	UpdateTitle(false);
}

// Every sound is decoded before anything changes; then the tracks and voices are replaced
// together between two pulses, and the windows shown again.
void Sessions::Replace(const SessionState& state, std::vector<std::string>* missing)
{
	KlapoPlayer* player = fApp->player;
	if (player == nullptr)
		return;
	BSimpleGameSound* fresh[kTrackCount] = {};
	for (int32 t = 0; t < kTrackCount; t++) {
		const std::string& sound = state.tracks[t].sound;
		if (sound.empty())
			continue;
		entry_ref ref(sound.c_str());
		BSimpleGameSound* decoded = new BSimpleGameSound(&ref);
		if (decoded->InitCheck() == B_OK) {
			fresh[t] = decoded;
		} else {
			delete decoded;
			if (missing != nullptr)
				missing->push_back(sound);
		}
	}

	// The old voices go silent in the same change, so no sound of the old tracks rings on
	// beside the new ones.
	player->BetweenPulses([&] {
		for (int32 t = 0; t < kTrackCount; t++) {
			ApplyTrack(state.tracks[t], &fApp->song.tracks[t]);
			player->ReplaceVoice(t, fresh[t]);
			player->Midi().SetTrackNote(t, state.tracks[t].midiNote, state.tracks[t].sound);
		}
		player->SetMPulseSpeed(state.microPulsePeriod);
		fApp->song.wholeSteps = state.wholeSteps;
		ApplyScenes(state, &fApp->song);
	});
	fApp->SetSessionLinkQuantum(state.linkQuantum);

	bool zoom[kTrackCount];
	for (int32 t = 0; t < kTrackCount; t++) {
		// A sound that was not found keeps its place in the session: saving it again keeps it.
		fApp->song.soundPaths[t] = state.tracks[t].sound;
		zoom[t] = state.tracks[t].zoomed;
	}
	// Another session, another history: an undo never reaches back into the one replaced.
	fApp->song.history.Clear();
	if (fApp->mainWindow != nullptr) {
		for (int32 t = 0; t < kTrackCount; t++) {
			fApp->mainWindow->SetFileName(t,
				fresh[t] != nullptr ? LeafOf(state.tracks[t].sound).c_str() : "empty");
		}
		fApp->mainWindow->ShowTracksAgain(zoom, slider_of_period(state.microPulsePeriod));
		// The slider's text shows the session's period exactly, not the thumb's.
		fApp->mainWindow->ShowPulsePeriod(state.microPulsePeriod);
	}
	fApp->SetActiveSound(state.activeTrack);
	fApp->ShowScene();
}

bool Sessions::MayDiscard()
{
	if (fPath.empty() || !Changed())
		return true;
	std::string text = "save changes to " + SessionName(fPath) + "?";
	BAlert* alert = new BAlert("save changes", text.c_str(), "cancel", "don't save", "save",
		B_WIDTH_AS_USUAL, B_WARNING_ALERT);
	alert->SetShortcut(0, B_ESCAPE);
	// Go() gives the button's index: 0 cancel, 1 don't save, 2 save. A save that fails counts as a
	// no, so the work is not dropped; so does closing the alert without a choice.
	switch (alert->Go()) {
		case 2:
			return SaveTo(fPath) == B_OK;
		case 1:
			return true;
		default:
			return false;
	}
}

void Sessions::ShowSavePanel(bool withSounds)
{
	fSavingWithSounds = withSounds;
	if (fSavePanel == nullptr)
		fSavePanel = NewFilePanel(B_SAVE_PANEL, 0, "save the session: ", kSessionsPanel);
	if (!fPath.empty())
		fSavePanel->SetPanelDirectory(FolderOf(fPath).c_str());
	const std::string name = fPath.empty() ? "untitled" + std::string(kSessionEnding)
		: LeafOf(fPath);
	fSavePanel->SetSaveText(name.c_str());
	fSavePanel->Show();
}

void Sessions::ShowOpenPanel()
{
	if (fOpenPanel == nullptr)
		fOpenPanel = NewFilePanel(B_OPEN_PANEL, MSG_SESSION_CHOSEN, "open a session: ",
			kSessionsPanel);
	if (!fPath.empty())
		fOpenPanel->SetPanelDirectory(FolderOf(fPath).c_str());
	if (!fOpenPanel->IsShowing())
		fOpenPanel->Show();
}

void Sessions::SaveRequested(BMessage* message)
{
	std::string prefix;
	std::string name;
	if (!SavedName(message, &prefix, &name))
		return;
	if (!IsSessionFileName(name.c_str())) {
		// The panel asked about the name as typed; the file gets the session's ending.
		name += kSessionEnding;
		if (!fSavingWithSounds && !MayReplace(prefix, name))
			return;
	}
	if (fSavingWithSounds) {
		std::string own = prefix + SessionName(name);
		SaveWithSounds(own, own + "/" + name);
	} else {
		SaveTo(prefix + name);
	}
}

// The session into a folder of its own, beside copies of its sounds (each once, under its own
// name, numbered when the name is taken), so that the folder can go to another machine. Nothing
// the user had is written over: a sound already inside the folder stays where it is and goes
// with it, every copy gets a name nothing has yet, and every source is read before the first
// copy is made. A sound gone from the disk is not copied; the rest is saved and the alert
// names it.
status_t Sessions::SaveWithSounds(const std::string& folder, const std::string& path)
{
	if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
		Tell("can't save session", "can't save " + path + ": " + strerror(errno));
		return B_ERROR;
	}
	if (!MayReplace(folder + "/", LeafOf(path)))
		return B_ERROR;
	std::unique_ptr<SessionState> state = Capture();
	const std::string inside = folder + "/";
	std::string bytes[kTrackCount];
	bool toCopy[kTrackCount] = {};
	std::string copies[kTrackCount];
	std::vector<std::string> missing;
	for (int32 t = 0; t < kTrackCount; t++) {
		const std::string& sound = state->tracks[t].sound;
		copies[t] = sound;
		if (sound.empty() || sound.compare(0, inside.size(), inside) == 0)
			continue;
		bool seen = false;
		for (int32 u = 0; u < t; u++)
			seen = seen || state->tracks[u].sound == sound;
		std::string reason;
		if (seen)
			continue;
		if (ReadRegularFile(sound.c_str(), bytes[t].max_size() - 1, &bytes[t], &reason) != B_OK)
			missing.push_back(sound + " (" + reason + ")");
		else
			toCopy[t] = true;
	}

	std::set<std::string> taken = {LeafOf(path)};
	for (int32 t = 0; t < kTrackCount; t++) {
		if (!toCopy[t])
			continue;
		const std::string leaf = LeafOf(state->tracks[t].sound);
		const size_t dot = leaf.find_last_of('.');
		status_t status = B_FILE_EXISTS;
		std::string reason;
		for (int32 n = 1; status == B_FILE_EXISTS; n++) {
			const std::string candidate = n == 1 ? leaf
				: dot == std::string::npos || dot == 0 ? leaf + "-" + std::to_string(n)
				: leaf.substr(0, dot) + "-" + std::to_string(n) + leaf.substr(dot);
			if (!taken.insert(candidate).second)
				continue;
			copies[t] = inside + candidate;
			status = WriteFileAtomically(copies[t].c_str(), bytes[t].data(), bytes[t].size(),
				&reason, nullptr, AtomicReplace::kNever);
		}
		if (status != B_OK) {
			Tell("can't save session", "can't copy " + state->tracks[t].sound + " to "
				+ copies[t] + ": " + reason);
			return B_ERROR;
		}
		bytes[t].clear();
		for (int32 u = t + 1; u < kTrackCount; u++) {
			if (state->tracks[u].sound == state->tracks[t].sound)
				copies[u] = copies[t];
		}
	}
	for (int32 t = 0; t < kTrackCount; t++)
		state->tracks[t].sound = copies[t];
	std::string reason;
	if (WriteSessionFile(path.c_str(), *state, &reason) != B_OK) {
		Tell("can't save session", "can't save " + path + ": " + reason);
		return B_ERROR;
	}
	// The tracks play the same sounds; from now on the session names the copies.
	for (int32 t = 0; t < kTrackCount; t++)
		fApp->song.soundPaths[t] = copies[t];
	fPath = path;
	fNamed = true;
	fSaved = std::move(state);
	UpdateTitle(false);
	if (!missing.empty()) {
		std::string text = "saved " + LeafOf(path) + " without these sounds, which are no "
			"longer on the disk (the session names them where they were):";
		for (const std::string& sound : missing)
			text += "\n" + sound;
		Tell("sounds not copied", text);
	}
	return B_OK;
}
