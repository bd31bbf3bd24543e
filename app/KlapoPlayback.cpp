// The play command, the playhead cursors on screen and redraws of a step range.
#include "Klapo.h"

#include <Message.h>
#include <MessageRunner.h>
#include <OS.h>

#include <cstdio>

#include "KlapoDataView.h"
#include "KlapoMessages.h"
#include "KlapoPlayer.h"
#include "KlapoWindow.h"

static const bigtime_t kCursorTickInterval = 50000;
static const bigtime_t kPlayCommandWait = 10000;
static const int64 kCursorOffset = 101;  // x of step 0 in a track view

void Klapo::PlayCommand(BMessage* message)
{
	if (player == nullptr)
		return;

	// MSG_PLAY toggles the player, so the cursors start with a stopped player and stop with a
	// playing one. The player ignores MSG_STOP; for it the cursors follow the player's state.
	// Following another program's start and stop, the state last asked for counts instead:
	// two quick changes from outside must leave the player as the last one says, and must not
	// lead the session back to the first.
	const bool follows = syncOptions.linkStartStop || syncOptions.jackTransport;
	bool playing = follows && message->what == MSG_PLAY ? cursorRunner != nullptr
		: player->IsPlaying();
	bool cursorsWanted = message->what == MSG_PLAY ? !playing : playing;

	// Two quick commands can both find the player in the same state; the runner is then kept
	// (never made twice) or already gone (never deleted twice).
	if (!cursorsWanted && cursorRunner != nullptr) {
		delete cursorRunner;
		cursorRunner = nullptr;
	} else if (cursorsWanted && cursorRunner == nullptr) {
		BMessage tick(MSG_CURSOR_TICK);
		cursorRunner = new BMessageRunner(BMessenger(this), &tick, kCursorTickInterval, -1);
		if (cursorRunner->InitCheck() != B_OK)
			printf("problem with cursorRunner...\n");
	}

	if (cursorsWanted && !playing)
		SongBeforePlay();
	// A start the session leads is on its next bar.
	LinkPlayingChanged(cursorsWanted);
	LeadTransport(cursorsWanted);
	player->PostMessage(message);
	// Gives the player time to handle it, so that the button shows the new state. When it is
	// slower than that, its MSG_PLAYER_STATE sets the button right.
	snooze(kPlayCommandWait);
	UpdatePlayButton();
	// The xruns are shown while playing only.
	ShowAudioState();
}

bool Klapo::FollowPlaying(bool playing)
{
	if ((cursorRunner != nullptr) == playing)
		return false;
	BMessage play(MSG_PLAY);
	PlayCommand(&play);
	return true;
}

void Klapo::UpdatePlayButton()
{
	if (player == nullptr || !LockMainWindow())
		return;
	mainWindow->SetPlayButtonLabel(player->IsPlaying());
	mainWindow->Unlock();
}

void Klapo::CursorTick()
{
	FollowSong();
	ShowAudioState();
	SceneTick();
	// The window draws the cursors on its own thread. A tick still waiting there is replaced,
	// so a busy window draws the latest positions once instead of falling behind.
	BMessage cursors(MSG_DRAW_CURSORS);
	for (int32 i = 0; i < kTrackCount; i++) {
		// The step being heard, not the one the pulses sent ahead have reached.
		int64 step = (int64)(player != nullptr ? player->HeardPosition(i)
			: song.tracks[i].position.load());
		cursors.AddInt16("x", (int16)(step + kCursorOffset));
	}
	mainWindowMessenger.SendMessageReplacing(&cursors);
}

void Klapo::DrawRange(BMessage* message)
{
	// The window checks the range and draws it on its own thread.
	mainWindowMessenger.SendMessage(message);
}
