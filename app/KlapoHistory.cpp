// Undo and redo (Ctrl+Z, Ctrl+Shift+Z, Ctrl+Y in either window): the application takes the
// step back or forward and shows the result: the track views it touched, the options window's
// sliders, the sound a step puts back into its track, and a tempo step's period.
#include "Klapo.h"

#include <EntryRef.h>

#include <cstdio>

#include "KlapoMessages.h"
#include "KlapoPlayer.h"
#include "KlapoWindow.h"
#include "OptionWindow.h"

void Klapo::StepHistory(bool redo)
{
	HistoryResult result;
	// The main window's lock keeps the track views' edits out while the step is applied.
	const bool mainLocked = LockMainWindow();
	// Between two pulses: a step of another scene brings that scene's tracks back first.
	bool stepped = false;
	if (player != nullptr) {
		player->BetweenPulses([&] {
			stepped = redo ? song.Redo(&result) : song.Undo(&result);
			if (stepped && result.kind == HistoryStep::kScenes)
				player->SceneReplacedByHand();
		});
	} else {
		stepped = redo ? song.Redo(&result) : song.Undo(&result);
	}
	if (mainLocked)
		mainWindow->Unlock();
	if (stepped) {
		// Drawn by the window on its own thread, after any edit it is handling now.
		BMessage redraw(MSG_REDRAW_TRACKS);
		redraw.AddInt32("tracks", (int32)result.tracks);
		mainWindowMessenger.SendMessage(&redraw);
	}
	if (!stepped)
		return;
	if (result.kind == HistoryStep::kScenes)
		ShowScene();
	if (result.kind == HistoryStep::kTempo)
		RestorePeriod(result.period);

	for (const HistoryResult::Sound& sound : result.sounds)
		PutSound((int16)sound.track, sound.path);
	if (result.kind == HistoryStep::kChain)
		ShowSong();

	if (LockOptionWindow()) {
		optionWindow->SetWhich(optionWindow->Which());
		optionWindow->Unlock();
	}
	// The title's change mark follows at once, not at the next periodic check: undoing back
	// to what was saved clears it, a redo sets it again.
	PostMessage(MSG_SESSION_CHECK);
}

void Klapo::SetPeriodByHand(int64 period, uint64 mergeKey)
{
	if (player == nullptr)
		return;
	const int64 before = player->GetMPulseSpeed();
	// Set here rather than posted to the player, so that the next change already finds it.
	BMessage speed(MSG_PULSE_SPEED);
	speed.AddInt64("period", period);
	if (!ProposeLinkTempo(&speed))
		player->SetMPulseSpeed(period);
	song.history.RecordTempo(before, player->GetMPulseSpeed(), mergeKey);
}

void Klapo::RestorePeriod(int64 period)
{
	if (player == nullptr || period < 0)
		return;
	// With Link on, the step's tempo is proposed to the session again, as a typed one is.
	BMessage speed(MSG_PULSE_SPEED);
	speed.AddInt64("period", period);
	if (!ProposeLinkTempo(&speed))
		player->SetMPulseSpeed(period);
	if (mainWindow != nullptr && LockMainWindow()) {
		mainWindow->ShowPulsePeriod(player->GetMPulseSpeed());
		mainWindow->Unlock();
	}
}

bool Klapo::PutSound(int16 which, const std::string& path)
{
	if (player == nullptr || which < 0 || which >= kTrackCount)
		return false;
	if (path.empty()) {
		player->RemoveSound(which);
		song.soundPaths[which] = "";
		ReportLoad(which, "empty");
		return true;
	}
	entry_ref ref(path.c_str());
	const bool loaded = player->InitSound(ref, which) == 0;
	if (!loaded)
		printf("couldn't load %s again.\n", path.c_str());
	song.soundPaths[which] = loaded ? path : "";
	player->Midi().SetTrackNote(which, -1, song.soundPaths[which]);
	ReportLoad(which, loaded && ref.name != nullptr ? ref.name : "empty");
	return loaded;
}
