#include "Usage.h"

#include <iterator>

namespace {

struct Option {
	const char* name;     // with its argument, as typed
	const char* meaning;  // continued on further lines by '\n'
	bool built;           // false: planned for a back end this build does not have yet
};

// In the order printed. Set `built` when main.cpp handles the option.
const Option kOptions[] = {
	{"-h, --help", "show this text and quit", true},
	{"-V, --version", "show the version and quit", true},
	{"--recover", "open the autosave of a run that did not end cleanly", true},
	{"--kit DIR", "load the drum kit in DIR (a folder with a drumkit.xml, as in\n"
		"/usr/share/hydrogen/data/drumkits): its first eight instruments\n"
		"into tracks 0 to 7", true},
	{"--render OUT", "write the session (or the sound files, on fresh tracks) to the sound\n"
		"file OUT without a window or a sound card, then quit", true},
	{"--pulses N", "with --render: N micropulses, then the sounds ring out (by default:\n"
		"track 0 once round its loop, at most ten minutes)", true},
	{"--seconds S", "with --render: exactly S seconds", true},
	{"--format F", "with --render: wav24, wav16 (dithered), float (32-bit float WAV),\n"
		"flac, aiff or vorbis; without it the name's ending says (.wav: wav24,\n"
		".flac, .aiff or .aif, .ogg: vorbis)", true},
	{"--stems DIR", "with --render: also one float WAV per track that sounds in DIR,\n"
		"T-NAME.wav, that track's share of the mix (never clipped)", true},
	{"--midi FILE", "with --render: also the notes as a Standard MIDI File (type 1,\n"
		"a track per track, as the MIDI out plays them)", true},
	{"--progress-fd N", "with --render: progress lines for a program on descriptor N", true},
	{"--", "the arguments after this are files, even if they start with '-'", true},
	{"--link", "play in time with other programs on the network (Ableton Link);\n"
		"the key k joins and leaves too", true},
	{"--link-start-stop", "start and stop together with the Link session", true},
	{"--link-quantum N", "beats to a bar of the Link session (4): starts go on its bars", true},
	{"--pulses-per-beat P", "micropulses to a beat (4), for the MIDI clock and Link", true},
	{"--midi-channel N", "with JACK: the channel of midi_out's notes, 1 to 16 (10)", true},
	{"--midi-clock-always", "with JACK: midi_out's clock goes on while stopped", true},
	{"--no-connect", "with JACK: leave the outputs unconnected", true},
	{"--jack-tracks", "with JACK: also one output pair per track (track0_left ...\n"
		"track7_right), each with that track's sound alone", true},
	{"--jack-transport", "with JACK: follow the JACK transport (rolling, its frames, bars,\n"
		"locate and tempo); play and stop roll and stop it", true},
	{"--jack-timebase", "with JACK: be the transport's timebase master too, bars of the\n"
		"--link-quantum at Klapo's tempo", true},
	{"--midi-mute-notes", "with MIDI in: a track's note into midi_in toggles its mute instead\n"
		"of sounding it", true},
	{"--midi-clock-in", "with MIDI in: take the tempo of the MIDI clock coming into midi_in\n"
		"(over its last two beats, 20 to 999 BPM)", true},
};

const Option kEnvironment[] = {
	{"KLAPO_AUDIO=NAME", "the audio back end: sdl (the desktop's sound output), jack (a\n"
		"JACK client, chosen on its own when a JACK server runs), null\n"
		"(silence paced by the clock) or offline (for tests)", true},
	{"KLAPO_DISPLAY=NAME", "the display back end: sdl (windows on the desktop, the default)\n"
		"or headless (windows drawn into memory, for tests)", true},
	{"KLAPO_SCALE=N", "show every window N times as large (1 to 4); by default 2 on a\n"
		"screen of 144 dpi or more (within 2 dpi counts), else 1", true},
	{"XDG_CONFIG_HOME", "where the settings file KlapoPrefs goes (~/.config)", true},
	{"XDG_STATE_HOME", "where the autosave goes, in klapo/ (~/.local/state)", true},
};

void PrintRows(FILE* stream, const Option* rows, size_t count, bool built)
{
	for (size_t i = 0; i < count; i++) {
		if (rows[i].built != built)
			continue;
		fprintf(stream, "  %-27s ", rows[i].name);
		for (const char* c = rows[i].meaning; *c != '\0'; c++) {
			fputc(*c, stream);
			if (*c == '\n')
				fprintf(stream, "  %-27s ", "");
		}
		fputc('\n', stream);
	}
}

}  // namespace

void PrintUsage(FILE* stream)
{
	fprintf(stream,
		"usage: klapo [options] [session.klapo] [soundfile ...]\n"
		"\n"
		"A rhythm instrument: eight sample tracks whose event density, pan, gain and\n"
		"frequency offset are drawn with the mouse. A session file given here opens at\n"
		"start; sound files load into tracks 0 to 7 in order.\n"
		"\n"
		"options:\n");
	PrintRows(stream, kOptions, std::size(kOptions), true);
	bool planned = false;
	for (const Option& option : kOptions)
		planned = planned || !option.built;
	if (planned) {
		fprintf(stream, "\nnot in this build yet:\n");
		PrintRows(stream, kOptions, std::size(kOptions), false);
	}
	fprintf(stream, "\nenvironment:\n");
	PrintRows(stream, kEnvironment, std::size(kEnvironment), true);
	fprintf(stream, "\nIn the program, F1 shows every key and mouse action.\n");
}
