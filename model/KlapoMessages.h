// Every command message code of the program and the window-frame kinds: what the application,
// the track views, the windows and the player say to each other about the song.
// A code is four characters, the first in the most significant byte.
#pragma once

#include <SupportDefs.h>

enum : uint32 {
	MSG_PLAY = four_char_code("play"),
	MSG_STOP = four_char_code("stop"),
	MSG_SYNC = four_char_code("sync"),
	MSG_PULSE_SPEED = four_char_code("pulp"),
	MSG_CURSOR_TICK = four_char_code("crsr"),
	MSG_DRAW_RANGE = four_char_code("drsn"),
	// To the main window, which draws them on its own thread: the cursors at the playhead x of
	// each track (int16 "x", one per track in track order), and the tracks whose views are laid
	// out and drawn again after their store changed (int32 "tracks", bit t for track t), or
	// only their control columns, the mute cell among them (int32 "controls", the same bits).
	MSG_DRAW_CURSORS = four_char_code("dcrs"),
	MSG_REDRAW_TRACKS = four_char_code("rdtk"),
	MSG_LOAD = four_char_code("load"),
	MSG_FILE_LOADED = four_char_code("fldd"),
	MSG_CLEAR = four_char_code("cler"),
	MSG_RTFI = four_char_code("rtfi"),
	MSG_SHIFT_COPY = four_char_code("sftc"),
	MSG_SHIFT_PASTE = four_char_code("sftv"),
	MSG_CHANGE_ZOOM = four_char_code("chzm"),
	MSG_LUMPINESS = four_char_code("lmpi"),
	MSG_FREQ_RANGE = four_char_code("fqrn"),
	MSG_GLISS = four_char_code("tkgl"),
	MSG_TRACK_SPEED = four_char_code("tksp"),
	MSG_TRACK_GAIN = four_char_code("tkgn"),
	MSG_UNDO = four_char_code("undo"),
	MSG_REDO = four_char_code("redo"),
	// The player to the application: playback started or stopped (no fields).
	MSG_PLAYER_STATE = four_char_code("plst"),
	// Sessions: the main window's shortcuts, the open panel's choice, the application's own
	// check for changes and the close of a session with changes.
	MSG_SAVE_SESSION = four_char_code("ssav"),
	MSG_SAVE_SESSION_AS = four_char_code("ssas"),
	MSG_SAVE_WITH_SOUNDS = four_char_code("sssn"),
	MSG_OPEN_SESSION = four_char_code("sopn"),
	MSG_NEW_SESSION = four_char_code("snew"),
	MSG_SESSION_CHOSEN = four_char_code("schs"),
	MSG_SESSION_CHECK = four_char_code("schk"),
	MSG_CLOSE_SESSION = four_char_code("sclo"),
	// The alert that offers a crashed run's autosave was answered (the answer stays with the
	// application; the message has no fields).
	MSG_RECOVERY_ANSWERED = four_char_code("srca"),
	MSG_HELP = four_char_code("help"),
	// The key k: join or leave the Link session.
	MSG_LINK = four_char_code("link"),
	// From Link's threads: the peers, the tempo or the playing state changed.
	MSG_LINK_CHANGED = four_char_code("lnkc"),
	// With --jack-transport, every 20 ms: look at the JACK transport.
	MSG_TRANSPORT_TICK = four_char_code("jtrn"),
	// From the MIDI input: Start or Continue (bool "playing" true; "top" true for Start, which
	// plays from the loops' left points) or Stop; with
	// --midi-mute-notes, a track's note (int32 "track") toggles its mute.
	MSG_MIDI_TRANSPORT = four_char_code("mitr"),
	MSG_MIDI_MUTE = four_char_code("mimu"),
	// With --midi-clock-in: the incoming clock's tempo (double "tempo", BPM).
	MSG_MIDI_TEMPO = four_char_code("mite"),
	// With --midi-clock-in: a Song Position Pointer (int32 "sixteenths" from the top), which
	// places the playheads while stopped, so that a Continue plays on from there.
	MSG_MIDI_POSITION = four_char_code("mipo"),
	// From the MIDI input: a control change of a knob MIDI learn wants (int32 "channel" 0-15,
	// "number" 0-127, "value" 0-127).
	MSG_MIDI_CONTROL = four_char_code("micc"),
	// Ctrl+L: MIDI learn on or off; Ctrl+Shift+L: while learning, the next control moved loses
	// its binding (no fields).
	MSG_MIDI_LEARN = four_char_code("mile"),
	MSG_MIDI_FORGET = four_char_code("mifo"),
	// To the application from its own hook (Klapo::ControlTouched), while learning: the
	// person moved a control (int32 "kind" and "index", MidiControl.h).
	MSG_MIDI_TOUCHED = four_char_code("mito"),
	// Rendering to a sound file: Ctrl+E, the save panel's choice, progress to the progress
	// window ("done" and "total", seconds of sound, double), the render's end (to the application, which
	// reads the outcome from the job itself) and the progress window closed by the user.
	MSG_RENDER = four_char_code("rndr"),
	MSG_RENDER_CHOSEN = four_char_code("rnch"),
	MSG_RENDER_PROGRESS = four_char_code("rnpg"),
	MSG_RENDER_ENDED = four_char_code("rnen"),
	MSG_RENDER_CANCEL = four_char_code("rncn"),
	// Scenes: go to one (int32 "index", from 0, or int32 "step", +1 or -1; bool "atOnce":
	// without waiting for the bar while playing), a new one from the current, delete the
	// current one (asks first).
	MSG_SCENE = four_char_code("scen"),
	MSG_NEW_SCENE = four_char_code("scnw"),
	MSG_DELETE_SCENE = four_char_code("scdl"),
	// A song key of the main window: int32 "command" (SongCommand, windows/SongKeys.h).
	MSG_SONG = four_char_code("song"),
};

// Window-frame kinds passed to KlapoHost::StoreWindowRect.
enum : int32 {
	RECT_MAIN_WINDOW = four_char_code("sbwi"),
	RECT_OPTION_WINDOW = four_char_code("sowi"),
};
