#include "Usage.h"

#include <string>

#include "CommandLine.h"

namespace {

struct Variable {
	const char* name;
	const char* meaning;  // continued on further lines by '\n'
};

const Variable kEnvironment[] = {
	{"KLAPO_AUDIO=NAME", "the audio back end: sdl (the desktop's sound output), jack (a\n"
		"JACK client, chosen on its own when a JACK server runs), null\n"
		"(silence paced by the clock) or offline (for tests)"},
	{"KLAPO_DISPLAY=NAME", "the display back end: sdl (windows on the desktop, the default)\n"
		"or headless (windows drawn into memory, for tests)"},
	{"KLAPO_SCALE=N", "show every window N times as large (1 to 4); by default 2 on a\n"
		"screen of 144 dpi or more (within 2 dpi counts), else 1"},
	{"XDG_CONFIG_HOME", "where the settings file KlapoPrefs goes (~/.config)"},
	{"XDG_STATE_HOME", "where the autosave goes, in klapo/ (~/.local/state)"},
};

// One row: the name padded to a column, the meaning after it, its further lines indented.
void PrintRow(FILE* stream, const std::string& name, const char* prefix, const char* meaning)
{
	fprintf(stream, "  %-27s %s", name.c_str(), prefix);
	for (const char* c = meaning; *c != '\0'; c++) {
		fputc(*c, stream);
		if (*c == '\n')
			fprintf(stream, "  %-27s ", "");
	}
	fputc('\n', stream);
}

// "-h, --help", "--kit DIR", "--".
std::string Named(const CommandLineOption& option)
{
	std::string name = option.shortName != 0 ? std::string("-") + option.shortName + ", " : "";
	name += std::string("--") + option.name;
	if (option.argument != nullptr)
		name += std::string(" ") + option.argument;
	return name;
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
	for (const CommandLineOption& option : CommandLineOptions())
		PrintRow(stream, Named(option),
			option.scope == OptionScope::kRender ? "with --render: " : "", option.meaning);
	fprintf(stream, "\nenvironment:\n");
	for (const Variable& variable : kEnvironment)
		PrintRow(stream, variable.name, "", variable.meaning);
	fprintf(stream, "\nIn the program, F1 shows every key and mouse action.\n");
}
