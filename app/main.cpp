// The program: klapo [options] [file ...], or klapo --render OUT [options] [file ...]
// (CommandLine.h). A session file (*.klapo) named on the command line opens at start; sound
// files load into tracks 0, 1, 2, ... once the windows are up.
#include <cstdio>

#include <GameSoundDefs.h>
#include <InterfaceDefs.h>

#include "CommandLine.h"
#include "DrumKit.h"
#include "Klapo.h"
#include "QuitSignals.h"
#include "RenderCommand.h"
#include "SessionFileName.h"
#include "SyncOptions.h"
#include "Usage.h"

#ifndef KLAPO_VERSION
#define KLAPO_VERSION "unknown"
#endif

int main(int argc, char** argv)
{
	block_quit_signals();
	const CommandLine line = ParseCommandLine(argc, argv);
	switch (line.action) {
		case CommandLine::Action::kHelp:
			PrintUsage(stdout);
			return 0;
		case CommandLine::Action::kVersion:
			printf("klapo %s\n", KLAPO_VERSION);
			return 0;
		case CommandLine::Action::kRefused:
			fprintf(stderr, "%s\n", line.problem.c_str());
			if (line.usage)
				PrintUsage(stderr);
			return 2;
		case CommandLine::Action::kRun:
		case CommandLine::Action::kRender:
			break;
	}
	if (line.kit && !IsDrumKitPath(line.kit->c_str())) {
		fprintf(stderr, "klapo: --kit needs a drum kit (a folder with a drumkit.xml): %s\n",
			line.kit->c_str());
		return 2;
	}
	// A render needs neither a display nor a sound card: it runs here and ends, and no thread
	// waits for the quit signals, so they keep their default of ending it.
	if (line.action == CommandLine::Action::kRender) {
		unblock_quit_signals();
		return RunRenderCommand(line.render);
	}

	// A back end named wrongly ends the program here, before any window or setting is touched.
	check_display_choice();
	check_audio_choice();

	ApplyAudioOptions(line.sync);
	Klapo* app = new Klapo();
	app->syncOptions = line.sync;
	watch_quit_signals();
	if (line.recover)
		app->RecoverAtStartup();
	if (line.kit)
		app->startupKit = *line.kit;
	for (const std::string& file : line.files) {
		if (IsSessionFileName(file.c_str()))
			app->SetStartupSession(file.c_str());
		else
			app->AddStartupFile(file.c_str());
	}
	app->Run();
	delete app;
	// Without a display nothing ran: a failure for whoever started the program.
	return display_missing() ? 1 : 0;
}
