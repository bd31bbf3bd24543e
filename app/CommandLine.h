// The command line of klapo and of klapo --render, read with getopt_long from one table of
// options (kOptions in CommandLine.cpp) into one plain CommandLine.
//
// Adding an option is one entry in that table: its name, its argument, whether it goes with
// --render, its lines for --help and what it sets here (a field below, if it needs a new one).
// Its paragraph in packaging/klapo.1.in goes beside it; a test checks that --help and the man
// page name every entry.
//
// Options are whole words: "--rec" is not --recover. "--name=value" is the same as "--name
// value". The program's options end at its first file (or at "--"); a render's options and
// files may mix, up to "--".
#pragma once

#include <SoundWriter.h>
#include <SupportDefs.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "SyncOptions.h"

// klapo --render OUT [options] [SESSION.klapo | SOUND...].
struct RenderOptions {
	std::string out;
	SoundFileFormat format = SoundFileFormat::kWav24;
	bool formatGiven = false;  // --format; else the name's ending says
	double seconds = -1;       // --seconds
	int64 pulses = -1;         // --pulses
	std::string session;
	std::vector<std::string> sounds;  // at most kTrackCount
	int progressFd = -1;  // --progress-fd: an open descriptor
	std::string stemFolder;  // --stems
	std::string midiPath;    // --midi
};

struct CommandLine {
	enum class Action {
		kRun,      // start the instrument
		kHelp,     // --help
		kVersion,  // --version
		kRender,   // --render, with `render`
		kRefused,  // bad options: `problem` says why
	};
	Action action = Action::kRun;

	bool recover = false;             // --recover
	std::optional<std::string> kit;   // --kit DIR, not yet known to be a kit
	SyncOptions sync;
	std::vector<std::string> files;   // sessions and sounds, in order
	RenderOptions render;

	std::string problem;  // kRefused: the line for standard error, without its newline
	bool usage = false;   // kRefused: the usage follows the problem
};

// Main thread (getopt_long keeps its place in globals). Reads argv (argv[0] the program's name)
// and touches nothing else: no file is looked at (only whether a --progress-fd is an open
// descriptor), nothing is printed.
CommandLine ParseCommandLine(int argc, char* const* argv);

// Where an option may stand.
enum class OptionScope {
	kProgram,   // before --render, if any
	kRender,    // after --render OUT
	kAnywhere,  // either
};

// One entry of the table: how it is read and how --help shows it.
struct CommandLineOption {
	char shortName;        // 0 for none
	const char* name;      // without its dashes; "" for "--" itself, which is not an option
	const char* argument;  // as --help names it ("N", "DIR"); nullptr when it takes none
	OptionScope scope;
	const char* meaning;   // one line of --help, continued on further lines after '\n'
	// Takes the option's value (nullptr for an option without one, or when a program option's
	// value is missing); false with `problem` (and `usage`) set when it is refused.
	bool (*take)(CommandLine& line, const char* value);
};

// The table, in the order --help lists it.
std::span<const CommandLineOption> CommandLineOptions();
