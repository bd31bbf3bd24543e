// The program: klapo [file ...]. Sound files named on the command line load into tracks 0, 1,
// 2, ... once the windows are up.
#include <cstdio>
#include <cstring>

#include <GameSoundDefs.h>
#include <InterfaceDefs.h>

#include "Klapo.h"
#include "QuitSignals.h"

#ifndef KLAPO_VERSION
#define KLAPO_VERSION "unknown"
#endif

static void PrintUsage(FILE* stream)
{
	fprintf(stream,
		"usage: klapo [options] [soundfile ...]\n"
		"\n"
		"A rhythm instrument: eight sample tracks whose event density, pan, gain and\n"
		"frequency offset are drawn with the mouse. Sound files given here load into\n"
		"tracks 0 to 7 in order.\n"
		"\n"
		"options:\n"
		"  -h, --help     show this text and quit\n"
		"  -V, --version  show the version and quit\n"
		"  --             the arguments after this are files, even if they start with '-'\n");
}

int main(int argc, char** argv)
{
	block_quit_signals();
	int firstFile = argc;
	for (int i = 1; i < argc; i++) {
		const char* arg = argv[i];
		if (strcmp(arg, "--") == 0) {
			firstFile = i + 1;
			break;
		}
		if (strcmp(arg, "-h") == 0 || strcmp(arg, "--help") == 0) {
			PrintUsage(stdout);
			return 0;
		}
		if (strcmp(arg, "-V") == 0 || strcmp(arg, "--version") == 0) {
			printf("klapo %s\n", KLAPO_VERSION);
			return 0;
		}
		if (arg[0] == '-' && arg[1] != '\0') {
			fprintf(stderr, "klapo: unknown option %s\n", arg);
			PrintUsage(stderr);
			return 2;
		}
		firstFile = i;
		break;
	}

	// A back end named wrongly ends the program here, before any window or setting is touched.
	check_display_choice();
	check_audio_choice();

	Klapo* app = new Klapo();
	watch_quit_signals();
	for (int i = firstFile; i < argc; i++)
		app->AddStartupFile(argv[i]);
	app->Run();
	delete app;
	// Without a display nothing ran: a failure for whoever started the program.
	return display_missing() ? 1 : 0;
}
