#include "CommandLine.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <getopt.h>
#include <iterator>
#include <string>
#include <vector>

#include "OfflineRender.h"
#include "PulsePeriod.h"
#include "SessionFileName.h"
#include "Track.h"

namespace {

constexpr int32 kMostPulsesPerBeat = 96;
constexpr int32 kMostBeatsPerBar = 16;

bool Refuse(CommandLine& line, const std::string& problem, bool usage)
{
	line.action = CommandLine::Action::kRefused;
	line.problem = problem;
	line.usage = usage;
	return false;
}

// Every problem of a render comes with the usage.
bool RefuseRender(CommandLine& line, const std::string& what, const char* value = nullptr)
{
	return Refuse(line, "klapo: --render: " + what + (value != nullptr ? ": " : "")
		+ (value != nullptr ? value : ""), true);
}

// A whole number from `low` to `high` into `*number`; any other text (or none) is refused.
bool TakeCount(CommandLine& line, const char* option, const char* value, int32 low, int32 high,
	int32* number)
{
	char* end = nullptr;
	long parsed = value != nullptr ? strtol(value, &end, 10) : 0;
	if (value == nullptr || *value == '\0' || *end != '\0' || parsed < low || parsed > high)
		return Refuse(line, std::string("klapo: ") + option + " needs a whole number from "
			+ std::to_string(low) + " to " + std::to_string(high), false);
	*number = (int32)parsed;
	return true;
}

bool TakeRenderOut(CommandLine& line, const char* value)
{
	if (value == nullptr || value[0] == '\0' || (value[0] == '-' && value[1] != '\0'))
		return RefuseRender(line, "the file to write comes first");
	line.action = CommandLine::Action::kRender;
	line.render.out = value;
	return true;
}

bool TakeFormat(CommandLine& line, const char* value)
{
	if (!sound_file_format_named(value, &line.render.format))
		return RefuseRender(line, std::string("no such format (") + kSoundFileFormatNames + ")",
			value);
	line.render.formatGiven = true;
	return true;
}

bool TakeSeconds(CommandLine& line, const char* value)
{
	char* end = nullptr;
	errno = 0;
	const double seconds = strtod(value, &end);
	if (end == value || *end != '\0' || errno != 0 || !(seconds > 0)
		|| seconds > (double)kLongestRender / 1e6)
		return RefuseRender(line, "seconds must be above 0 and at most 600", value);
	line.render.seconds = seconds;
	return true;
}

bool TakePulses(CommandLine& line, const char* value)
{
	char* end = nullptr;
	errno = 0;
	const long long pulses = strtoll(value, &end, 10);
	if (end == value || *end != '\0' || errno != 0 || pulses < 1
		|| pulses > kLongestRender / kShortestPulseWait)
		return RefuseRender(line, "pulses must be a whole number from 1 to 600000", value);
	line.render.pulses = pulses;
	return true;
}

bool TakeProgressFd(CommandLine& line, const char* value)
{
	char* end = nullptr;
	errno = 0;
	const long fd = strtol(value, &end, 10);
	// Each one given is checked as it is read: a closed one is refused even if another follows.
	if (end == value || *end != '\0' || errno != 0 || fd < 0 || fd > 65535
		|| fcntl((int)fd, F_GETFD) == -1)
		return RefuseRender(line, "--progress-fd needs an open file descriptor", value);
	line.render.progressFd = (int)fd;
	return true;
}

const CommandLineOption kOptions[] = {
	{'h', "help", nullptr, OptionScope::kAnywhere, "show this text and quit",
		[](CommandLine& line, const char*) {
			line.action = CommandLine::Action::kHelp;
			return true;
		}},
	{'V', "version", nullptr, OptionScope::kAnywhere, "show the version and quit",
		[](CommandLine& line, const char*) {
			line.action = CommandLine::Action::kVersion;
			return true;
		}},
	{0, "recover", nullptr, OptionScope::kProgram,
		"open the autosave of a run that did not end cleanly",
		[](CommandLine& line, const char*) {
			line.recover = true;
			return true;
		}},
	{0, "kit", "DIR", OptionScope::kProgram,
		"load the drum kit in DIR (a folder with a drumkit.xml, as in\n"
		"/usr/share/hydrogen/data/drumkits): its first eight instruments\n"
		"into tracks 0 to 7",
		[](CommandLine& line, const char* value) {
			if (value == nullptr)
				return Refuse(line, "klapo: --kit needs a drum kit (a folder with a drumkit.xml)",
					false);
			line.kit = value;
			return true;
		}},
	{0, "render", "OUT", OptionScope::kProgram,
		"write the session (or the sound files, on fresh tracks) to the sound\n"
		"file OUT without a window or a sound card, then quit", TakeRenderOut},
	{0, "pulses", "N", OptionScope::kRender,
		"N micropulses, then the sounds ring out (by default:\n"
		"track 0 once round its loop, at most ten minutes)", TakePulses},
	{0, "seconds", "S", OptionScope::kRender, "exactly S seconds", TakeSeconds},
	{0, "format", "F", OptionScope::kRender,
		"wav24, wav16 (dithered), float (32-bit float WAV),\n"
		"flac, aiff or vorbis; without it the name's ending says (.wav: wav24,\n"
		".flac, .aiff or .aif, .ogg: vorbis)", TakeFormat},
	{0, "stems", "DIR", OptionScope::kRender,
		"also one float WAV per track that sounds in DIR,\n"
		"T-NAME.wav, that track's share of the mix (never clipped)",
		[](CommandLine& line, const char* value) {
			line.render.stemFolder = value;
			return true;
		}},
	{0, "midi", "FILE", OptionScope::kRender,
		"also the notes as a Standard MIDI File (type 1,\n"
		"a track per track, as the MIDI out plays them)",
		[](CommandLine& line, const char* value) {
			line.render.midiPath = value;
			return true;
		}},
	{0, "progress-fd", "N", OptionScope::kRender, "progress lines for a program on descriptor N",
		TakeProgressFd},
	{0, "", nullptr, OptionScope::kAnywhere,
		"the arguments after this are files, even if they start with '-'", nullptr},
	{0, "link", nullptr, OptionScope::kProgram,
		"play in time with other programs on the network (Ableton Link);\n"
		"the key k joins and leaves too",
		[](CommandLine& line, const char*) {
			line.sync.link = true;
			return true;
		}},
	{0, "link-start-stop", nullptr, OptionScope::kProgram,
		"start and stop together with the Link session",
		[](CommandLine& line, const char*) {
			line.sync.linkStartStop = true;
			return true;
		}},
	{0, "link-quantum", "N", OptionScope::kProgram,
		"beats to a Link bar (4, or the session's): starts go on its bars",
		[](CommandLine& line, const char* value) {
			line.sync.linkQuantumGiven = true;
			return TakeCount(line, "--link-quantum", value, 1, kMostBeatsPerBar,
				&line.sync.linkQuantum);
		}},
	{0, "pulses-per-beat", "P", OptionScope::kProgram,
		"micropulses to a beat (4), for the MIDI clock and Link",
		[](CommandLine& line, const char* value) {
			return TakeCount(line, "--pulses-per-beat", value, 1, kMostPulsesPerBeat,
				&line.sync.pulsesPerBeat);
		}},
	{0, "midi-channel", "N", OptionScope::kProgram,
		"with JACK: the channel of midi_out's notes, 1 to 16 (10)",
		[](CommandLine& line, const char* value) {
			return TakeCount(line, "--midi-channel", value, 1, 16, &line.sync.midiChannel);
		}},
	{0, "midi-clock-always", nullptr, OptionScope::kProgram,
		"with JACK: midi_out's clock goes on while stopped",
		[](CommandLine& line, const char*) {
			line.sync.midiClockAlways = true;
			return true;
		}},
	{0, "no-connect", nullptr, OptionScope::kProgram, "with JACK: leave the outputs unconnected",
		[](CommandLine& line, const char*) {
			line.sync.connectPorts = false;
			return true;
		}},
	{0, "jack-tracks", nullptr, OptionScope::kProgram,
		"with JACK: also one output pair per track (track0_left ...\n"
		"track7_right), each with that track's sound alone",
		[](CommandLine& line, const char*) {
			line.sync.jackTracks = true;
			return true;
		}},
	{0, "jack-transport", nullptr, OptionScope::kProgram,
		"with JACK: follow the JACK transport (rolling, its frames, bars,\n"
		"locate and tempo); play and stop roll and stop it",
		[](CommandLine& line, const char*) {
			line.sync.jackTransport = true;
			return true;
		}},
	{0, "jack-timebase", nullptr, OptionScope::kProgram,
		"with JACK: be the transport's timebase master too, bars of the\n"
		"--link-quantum at Klapo's tempo",
		[](CommandLine& line, const char*) {
			// The bars and beats it gives are those its pulses fall on: it follows too.
			line.sync.jackTimebase = true;
			line.sync.jackTransport = true;
			return true;
		}},
	{0, "midi-mute-notes", nullptr, OptionScope::kProgram,
		"with MIDI in: a track's note into midi_in toggles its mute instead\n"
		"of sounding it",
		[](CommandLine& line, const char*) {
			line.sync.midiMuteNotes = true;
			return true;
		}},
	{0, "midi-clock-in", nullptr, OptionScope::kProgram,
		"with MIDI in: take the tempo of the MIDI clock coming into midi_in\n"
		"(over its last two beats, 20 to 999 BPM) and its song position pointer",
		[](CommandLine& line, const char*) {
			line.sync.midiClockIn = true;
			return true;
		}},
};

// getopt_long's value for table entry i; short names come back as themselves.
constexpr int kFirstLongValue = 256;

// The table as getopt_long takes it: every option by its long name, the short names in
// `shortNames` after "-:" (files come back in order as 1, a missing value as ':').
struct GetoptTable {
	std::vector<option> longOptions;
	std::string shortNames = "-:";

	GetoptTable()
	{
		for (size_t i = 0; i < std::size(kOptions); i++) {
			const CommandLineOption& entry = kOptions[i];
			if (entry.take == nullptr)
				continue;
			const int hasArgument = entry.argument != nullptr ? required_argument : no_argument;
			longOptions.push_back({entry.name, hasArgument, nullptr, kFirstLongValue + (int)i});
			if (entry.shortName != 0) {
				shortNames += entry.shortName;
				if (entry.argument != nullptr)
					shortNames += ':';
			}
		}
		longOptions.push_back({nullptr, 0, nullptr, 0});
	}
};

const CommandLineOption* EntryFor(int value)
{
	if (value >= kFirstLongValue && value < kFirstLongValue + (int)std::size(kOptions))
		return &kOptions[value - kFirstLongValue];
	for (const CommandLineOption& entry : kOptions) {
		if (entry.shortName != 0 && entry.shortName == value)
			return &entry;
	}
	return nullptr;
}

// Whether `text` names `entry` in full: getopt_long would take "--rec" for --recover, which
// would stop meaning it once another option begins the same way.
bool NamedInFull(const char* text, const CommandLineOption& entry)
{
	if (text[0] != '-' || text[1] != '-')
		return true;  // a short name
	const size_t length = strlen(entry.name);
	return strncmp(text + 2, entry.name, length) == 0
		&& (text[2 + length] == '\0' || text[2 + length] == '=');
}

bool Unknown(CommandLine& line, bool rendering, const char* text)
{
	if (rendering)
		return RefuseRender(line, "unknown option", text);
	return Refuse(line, std::string("klapo: unknown option ") + text, true);
}

// A render's file: the session, or a sound for the next fresh track.
bool TakeRenderFile(CommandLine& line, const char* file)
{
	RenderOptions& render = line.render;
	if (IsSessionFileName(file) && render.session.empty() && render.sounds.empty())
		render.session = file;
	else if (!render.session.empty())
		return RefuseRender(line, "a session is rendered alone", file);
	else
		render.sounds.push_back(file);
	return true;
}

bool CheckRender(CommandLine& line)
{
	const RenderOptions& render = line.render;
	if (render.seconds > 0 && render.pulses > 0)
		return RefuseRender(line, "give --seconds or --pulses, not both");
	if (render.session.empty() && render.sounds.empty())
		return RefuseRender(line, "a session or sound files to render are missing");
	if ((int32)render.sounds.size() > kTrackCount)
		return RefuseRender(line, "at most eight sound files, one per track");
	return true;
}

// One option, `value` the one getopt_long returned for it; false when reading stops.
bool TakeOption(CommandLine& line, int value, const char* text)
{
	const bool rendering = line.action == CommandLine::Action::kRender;
	const bool missing = value == ':';
	const CommandLineOption* entry = EntryFor(missing ? optopt : value);
	if (entry == nullptr || value == '?' || !NamedInFull(text, *entry))
		return Unknown(line, rendering, text);
	if (entry->scope == OptionScope::kRender && !rendering)
		return Refuse(line, std::string("klapo: ") + text + " goes with --render", true);
	if (entry->scope == OptionScope::kProgram && rendering)
		return RefuseRender(line, "not an option of a render", text);
	if (missing && entry->scope == OptionScope::kRender)
		return RefuseRender(line, "a value is missing after", text);
	if (!entry->take(line, missing ? nullptr : optarg))
		return false;
	return line.action != CommandLine::Action::kHelp
		&& line.action != CommandLine::Action::kVersion;
}

}  // namespace

CommandLine ParseCommandLine(int argc, char* const* argv)
{
	static const GetoptTable table;
	CommandLine line;
	optind = 0;  // starts getopt_long afresh
	opterr = 0;
	while (true) {
		const int at = optind > 0 ? optind : 1;
		const int value = getopt_long(argc, argv, table.shortNames.c_str(),
			table.longOptions.data(), nullptr);
		if (value == -1)
			break;
		if (value == 1) {
			if (line.action != CommandLine::Action::kRender) {
				// The program's options end at its first file.
				line.files.assign(argv + optind - 1, argv + argc);
				return line;
			}
			if (!TakeRenderFile(line, optarg))
				return line;
			continue;
		}
		if (!TakeOption(line, value, argv[at]))
			return line;
	}
	// After "--": files only.
	for (int i = optind; i < argc; i++) {
		if (line.action != CommandLine::Action::kRender)
			line.files.push_back(argv[i]);
		else if (!TakeRenderFile(line, argv[i]))
			return line;
	}
	if (line.action == CommandLine::Action::kRender)
		CheckRender(line);
	return line;
}

std::span<const CommandLineOption> CommandLineOptions()
{
	return kOptions;
}
