#include "HelpText.h"

#include <iterator>

namespace {

const HelpRow kMouse[] = {
	{"drag in the data area", "draws the selected curve (events, pan, gain or freq.) under the "
		"pointer; on release an events stroke turns into hits"},
	{"drag a small red box at the bottom", "moves that loop point"},
	{"click \"events\", \"pan\", \"gain\", \"freq.\"",
		"selects the curve that drawing and the keys change"},
	{"click \"load\"", "opens the file panel; the chosen file goes into the track you clicked last"},
	{"click \"clear\" / Shift+click \"clear\"", "clears the selected curve / all four curves"},
	{"click \"mute\"", "mutes or unmutes the track (its playhead keeps running)"},
	{"Ctrl+click anywhere in a track", "zooms the track to double height, or back"},
	{"drop sound files on a track", "loads the first one into that track"},
};

const HelpRow kMainKeys[] = {
	{"Space", "play / stop (also in the options window)"},
	{"y", "sync: every playhead jumps to track 0's"},
	{"k", "join or leave the Link session (tempo shared on the network)"},
	{"e, p, g, f", "select the events, pan, gain or frequency curve"},
	{"l", "load a file into the track"},
	{"m", "mute / unmute"},
	{"s", "smooth the selected curve"},
	{"[ and {", "left loop point one step in (right) / out (left)"},
	{"] and }", "right loop point one step in (left) / out (right)"},
	{"Backspace, Delete, c", "clear the selected curve; with Shift, clear all four"},
	{"Left, Right", "rotate the curve one step (events carry their hits)"},
	{"Up, Down", "shift the curve up or down (past the top it comes back at the bottom)"},
	{"Ctrl+Left, Ctrl+Right", "squeeze the curve 1 % toward the left / right end"},
	{"Ctrl+Up, Ctrl+Down", "push the curve 5 % toward the top / bottom"},
	{"Ctrl+Shift+Left/Right", "flip the curve end to end"},
	{"Ctrl+Shift+Up/Down", "flip the curve upside down"},
	{"Ctrl+C, Ctrl+V", "copy / paste the selected curve (between tracks and curves too; pasted "
		"events draw new hits)"},
	{"Ctrl+Shift+C, Ctrl+Shift+V",
		"copy / paste the active track's events together with its exact hits"},
	{"o", "show the options window again after it was closed"},
	{"t", "type a tempo (20 to 999 BPM): Enter sets it, Escape leaves it as it was"},
	{"b", "tap tempo: the average of the last taps sets the tempo; a pause of 2 s starts afresh"},
	{"- and =", "tempo 0.1 BPM down / up"},
	{"< and >", "tempo 1 BPM down / up"},
	{"w", "whole-step loops on / off for the session: every step lasts exactly 1/speed pulses, "
		"so a loop keeps the bar (the title shows \"[whole steps]\")"},
};

const HelpRow kEitherWindow[] = {
	{"Ctrl+Z", "undo the last change: a stroke, a clear, a key's change, a paste, a loop point, "
		"mute, a slider, a loaded sound, a tempo you set (not one from Link, JACK or a MIDI "
		"clock); opening a session and Ctrl+N start a new history"},
	{"Ctrl+Shift+Z, Ctrl+Y", "redo what was undone"},
	{"F1, ?", "show the help window; Escape or F1 closes it, Up, Down, Page Up, Page Down and the "
		"mouse wheel scroll it"},
	{"Ctrl+L", "MIDI learn on / off (the title shows \"[midi learn]\"): move a control (the micropulse slider, an options slider, a track's mute, a scene chosen by its key), then a knob on the controller, and that knob moves the control from then on; more controls and knobs follow until Ctrl+L again. The bindings stay with the settings and are listed at the end of this help"},
	{"Ctrl+Shift+L", "while learning: the next control you move loses its knob (the title shows \"[midi forget]\")"},
};

// What comes in from a controller (JACK's midi_in, or the ALSA sequencer's klapo:midi_in).
const HelpRow kMidiIn[] = {
	{"a note-on on a track's note", "sounds that track at once, with the velocity as its gain (the note midi_out plays the track on, any channel); with --midi-mute-notes it toggles the track's mute instead"},
	{"Start, Continue, Stop", "Start plays from the top (every playhead at its loop's left point), Continue plays on from where the playheads stand, Stop stops; a Start while playing is ignored"},
	{"MIDI clock, with --midi-clock-in", "the micropulse period follows the clock's tempo, fitted over its last two beats (20 to 999 BPM)"},
	{"a learned knob (Ctrl+L)", "moves its control: the micropulse slider and the options sliders to the nearest of their own steps, with the slider following; a mute is on from 64 up and off below, so a pad held mutes while held; a scene is chosen from 64 up, on the bar while playing, as its key chooses it"},
};

const HelpRow kScenes[] = {
	{"n", "new scene: a copy of the current one, right after it (the title shows \"[scene 2/2]\")"},
	{"Page Down, Page Up", "next / previous scene: while playing it is queued (\"[scene 1/3 > 2]\") "
		"and takes over when track 0's loop comes round; with Shift at once"},
	{"1, 2, 3, 4, 5, 6, 7, 8, 9", "go to that scene, queued for the bar as above; with Alt at once"},
	{"x", "delete the current scene (asks first; Ctrl+Z brings it back)"},
};

const HelpRow kSessions[] = {
	{"Ctrl+S", "save the session (asks for a name the first time)"},
	{"Ctrl+Shift+S", "save it under a new name"},
	{"Ctrl+Alt+S", "save it into a new folder together with copies of its sounds"},
	{"Ctrl+O", "open a session"},
	{"Ctrl+N", "start afresh"},
	{"Ctrl+E", "render what plays now to a sound file (a .wav, or a .flac), beside playback"},
	{"Ctrl+Alt+E", "render it too, with a stem per track in a new folder NAME-stems beside it"},
};

const HelpRow kSong[] = {
	{"a", "append the current scene to the song, after the selected entry"},
	{"X", "remove the selected entry"},
	{"r, R", "the selected entry plays one bar more / one bar fewer (1 to 999)"},
	{"; and '", "select the previous / next entry"},
	{"( and )", "move the selected entry one place earlier / later"},
	{"J", "the song loops / plays once"},
	{"j", "song mode on / off: play plays the song from its first entry and stops after its last "
		"bar (the title shows \"[song 2/4]\", the entry playing)"},
};

const HelpRow kOptions[] = {
	{"click a numbered box", "picks the track the sliders edit"},
	{"drag a slider", "sets the lumpiness, frequency range, gliss time, speed or gain of that "
		"track"},
};

const HelpTable kTables[] = {
	{"Mouse, in a track", "Action", kMouse, std::size(kMouse)},
	{"Keys, in the main window (they act on the track you clicked last)", "Key", kMainKeys,
		std::size(kMainKeys)},
	{"Keys, in either window", "Key", kEitherWindow, std::size(kEitherWindow)},
	{"Keys for scenes, in the main window (each scene is a pattern of all eight tracks)", "Key",
		kScenes, std::size(kScenes)},
	{"Keys for sessions, in the main window", "Key", kSessions, std::size(kSessions)},
	{"Keys for the song, in the main window", "Key", kSong, std::size(kSong)},
	{"Mouse, in the options window", "Action", kOptions, std::size(kOptions)},
	{"MIDI in, from a controller", "Message", kMidiIn, std::size(kMidiIn)},
};

}  // namespace

const HelpTable* HelpTables(size_t* count)
{
	*count = std::size(kTables);
	return kTables;
}
