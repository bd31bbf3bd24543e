// The song keys and song mode on the application's thread: chain edits as undo steps, song
// mode started with play and followed on the cursor tick, and the title's song suffix.
#include "Klapo.h"

#include <cstdio>

#include <Message.h>

#include "KlapoMessages.h"
#include "KlapoPlayer.h"
#include "KlapoWindow.h"
#include "SongChain.h"
#include "SongKeys.h"

namespace {

// The chain's edit a command makes on `chain`; false when it changes nothing.
bool EditChain(int32 command, int32 scene, SongChain* chain, int32* selected, bool* loops)
{
	switch (command) {
		case SONG_APPEND: return song_chain::Append(chain, selected, scene);
		case SONG_REMOVE: return song_chain::Remove(chain, selected);
		case SONG_MORE_REPEATS: return song_chain::ChangeRepeats(chain, *selected, 1);
		case SONG_FEWER_REPEATS: return song_chain::ChangeRepeats(chain, *selected, -1);
		case SONG_MOVE_EARLIER: return song_chain::Move(chain, selected, -1);
		case SONG_MOVE_LATER: return song_chain::Move(chain, selected, 1);
		case SONG_LOOP: *loops = !*loops; return true;
	}
	return false;
}

}  // namespace

void Klapo::SongCommand(BMessage* message)
{
	int32 command = SONG_NONE;
	if (player == nullptr || message->FindInt32("command", &command) != B_OK)
		return;
	if (command == SONG_MODE) {
		if (songMode.IsOn()) {
			songMode.Leave(player);
		} else if (song.chain.empty()) {
			printf("song: no entries (a appends the current scene)\n");
		} else {
			// From its first entry: at once while playing, and again at every play.
			StartSong();
		}
		printf("song mode: %s\n", songMode.IsOn() ? "on" : "off");
		fflush(stdout);
		ShowSong();
		return;
	}
	if (command == SONG_SELECT_EARLIER || command == SONG_SELECT_LATER) {
		if (song_chain::Select(song.chain, &songSelected, command == SONG_SELECT_LATER ? 1 : -1))
			ShowSong();
		return;
	}
	song.CollectSwitch();
	SongChain chain = song.chain;
	bool loops = song.loopsSong;
	int32 selected = songSelected;
	if (!EditChain(command, song.currentScene, &chain, &selected, &loops))
		return;
	SongChain before = std::move(song.chain);
	const bool loopsBefore = song.loopsSong;
	song.chain = std::move(chain);
	song.loopsSong = loops;
	song.history.Record(
		song_chain::ChainStep(&song.chain, &song.loopsSong, std::move(before), loopsBefore));
	songSelected = selected;
	const std::string chainText = song_chain::Describe(song.chain);
	printf("song: %s%s\n", song.chain.empty() ? "no entries" : chainText.c_str(),
		song.loopsSong ? " (looped)" : "");
	fflush(stdout);
	ShowSong();
	PostMessage(MSG_SESSION_CHECK);
}

void Klapo::StartSong()
{
	if (!songMode.Start(player))
		return;
	songShownScene = song.currentScene;
	ShowScene();
}

void Klapo::SongBeforePlay()
{
	// Song mode plays its song from the top at every start.
	if (songMode.IsOn())
		StartSong();
}

void Klapo::FollowSong()
{
	if (player == nullptr || !songMode.IsOn())
		return;
	songMode.Follow(player);
	// With Link the bars are the session's, which the count below does not know.
	if (songMode.LatePulses() > 0 && linkPeers < 0) {
		printf("song: a scene came in %lld pulses after its bar: the program was too busy to "
			"queue it in time\n", (long long)songMode.LatePulses());
		fflush(stdout);
	}
	if (player->songEnd.Ended() && player->IsPlaying()) {
		printf("song: ended\n");
		fflush(stdout);
		// Nothing sounds any more: the scene from before the song comes back at once.
		songMode.Rewind(player);
		BMessage stop(MSG_PLAY);
		PlayCommand(&stop);
		songShownScene = song.currentScene;
		ShowScene();
	}
	ShowSong();
}

void Klapo::ShowSong()
{
	if (songSelected >= (int32)song.chain.size())
		songSelected = song.chain.empty() ? 0 : (int32)song.chain.size() - 1;
	std::string title;
	const int32 count = (int32)song.chain.size();
	if (songMode.IsOn()) {
		const int32 entry = songMode.Entry(player);
		title = " [song " + std::to_string((entry >= 0 ? entry : 0) + 1) + "/"
			+ std::to_string(count) + (song.loopsSong ? " loop" : "")
			+ (player->songEnd.Ended() ? " ended" : "") + "]";
	} else if (count > 0) {
		// The chain as the keys edit it, the selected entry in parentheses.
		for (int32 i = 0; i < count; i++) {
			std::string entry = song_chain::Describe({song.chain[i]});
			title += (i > 0 ? " " : "") + (i == songSelected ? "(" + entry + ")" : entry);
		}
		title = " [song: " + title + (song.loopsSong ? " loop" : "") + "]";
	}
	if (title != songTitle && mainWindow != nullptr && LockMainWindow()) {
		mainWindow->SetTitleSong(title.c_str());
		mainWindow->Unlock();
		songTitle = title;
	}
	if (song.currentScene != songShownScene) {
		songShownScene = song.currentScene;
		ShowScene();
	}
}
