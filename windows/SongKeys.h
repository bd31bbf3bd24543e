// The song keys of the main window: the chain's edits and song mode, each posted to the
// application as MSG_SONG with its command in "command".
#pragma once

#include <SupportDefs.h>

enum SongCommand : int32 {
	SONG_NONE = 0,
	SONG_APPEND,          // a: the current scene after the selected entry
	SONG_REMOVE,          // X: the selected entry goes
	SONG_MORE_REPEATS,    // r: the selected entry plays one bar more
	SONG_FEWER_REPEATS,   // R: one bar fewer
	SONG_SELECT_EARLIER,  // ;
	SONG_SELECT_LATER,    // '
	SONG_MOVE_EARLIER,    // (
	SONG_MOVE_LATER,      // )
	SONG_MODE,            // j: song mode on / off
	SONG_LOOP,            // J: the song loops / plays once
};

// The command of a key press (`bytes` and `modifiers` of a B_KEY_DOWN), SONG_NONE for any
// other key and for any key with Ctrl or Alt held.
SongCommand song_key_command(const char* bytes, int32 modifiers);
