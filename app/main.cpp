// The program: klapo [--recover] [file ...], or klapo --render OUT [options] [file ...]. A
// session file (*.klapo) named on the command line opens at start; sound files load into
// tracks 0, 1, 2, ... once the windows are up.
#include <cstdio>
#include <cstring>

#include <GameSoundDefs.h>
#include <InterfaceDefs.h>

#include "DrumKit.h"
#include "Klapo.h"
#include "QuitSignals.h"
#include "RenderCommand.h"
#include "SyncOptions.h"
#include "Usage.h"

#ifndef KLAPO_VERSION
#define KLAPO_VERSION "unknown"
#endif

static bool IsSessionFile(const char* path)
{
	size_t length = strlen(path);
	return length > 6 && strcmp(path + length - 6, ".klapo") == 0;
}

int main(int argc, char** argv)
{
	block_quit_signals();
	int firstFile = argc;
	bool recover = false;
	const char* kit = nullptr;
	SyncOptions sync;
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
		// A render needs neither a display nor a sound card: it runs here and ends, and no
		// thread waits for the quit signals, so they keep their default of ending it.
		if (strcmp(arg, "--render") == 0) {
			unblock_quit_signals();
			return RunRenderCommand(argc - i - 1, argv + i + 1);
		}
		if (strcmp(arg, "--recover") == 0) {
			recover = true;
			continue;
		}
		if (strcmp(arg, "--kit") == 0) {
			kit = i + 1 < argc ? argv[++i] : nullptr;
			if (kit == nullptr || !IsDrumKitPath(kit)) {
				fprintf(stderr, "klapo: --kit needs a drum kit (a folder with a drumkit.xml)"
					"%s%s\n", kit != nullptr ? ": " : "", kit != nullptr ? kit : "");
				return 2;
			}
			continue;
		}
		int32 taken = ParseSyncOption(argc, argv, i, &sync);
		if (taken < 0)
			return 2;
		if (taken > 0) {
			i += taken - 1;
			continue;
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

	ApplyAudioOptions(sync);
	Klapo* app = new Klapo();
	app->syncOptions = sync;
	watch_quit_signals();
	if (recover)
		app->RecoverAtStartup();
	if (kit != nullptr)
		app->startupKit = kit;
	for (int i = firstFile; i < argc; i++) {
		if (IsSessionFile(argv[i]))
			app->SetStartupSession(argv[i]);
		else
			app->AddStartupFile(argv[i]);
	}
	app->Run();
	delete app;
	// Without a display nothing ran: a failure for whoever started the program.
	return display_missing() ? 1 : 0;
}
