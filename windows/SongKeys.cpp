#include "SongKeys.h"

#include <InterfaceDefs.h>

SongCommand song_key_command(const char* bytes, int32 modifiers)
{
	if (bytes == nullptr || bytes[0] == '\0' || bytes[1] != '\0'
		|| (modifiers & (B_COMMAND_KEY | B_CONTROL_KEY | B_OPTION_KEY)) != 0)
		return SONG_NONE;
	switch (bytes[0]) {
		case 'a': return SONG_APPEND;
		case 'X': return SONG_REMOVE;
		case 'r': return SONG_MORE_REPEATS;
		case 'R': return SONG_FEWER_REPEATS;
		case ';': return SONG_SELECT_EARLIER;
		case '\'': return SONG_SELECT_LATER;
		case '(': return SONG_MOVE_EARLIER;
		case ')': return SONG_MOVE_LATER;
		case 'j': return SONG_MODE;
		case 'J': return SONG_LOOP;
	}
	return SONG_NONE;
}
