// The program's own options, answered before any window opens: read from argv by the one
// parser, and the program's answers to them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "SessionFileName.h"
#include "SpawnProgram.h"
#include "Usage.h"

namespace {

CommandLine Parse(std::vector<std::string> args)
{
	args.insert(args.begin(), "klapo");
	std::vector<char*> argv;
	for (std::string& arg : args)
		argv.push_back(arg.data());
	argv.push_back(nullptr);
	return ParseCommandLine((int)args.size(), argv.data());
}

std::string Joined(const std::vector<std::string>& args)
{
	std::string joined;
	for (const std::string& arg : args)
		joined += (joined.empty() ? "" : " ") + arg;
	return joined;
}

using Action = CommandLine::Action;

TEST(CommandLineParse, ReadsEachOptionIntoItsField)
{
	struct Case {
		std::vector<std::string> args;
		std::function<void(const CommandLine&)> check;
	};
	const Case cases[] = {
		{{}, [](const CommandLine& line) {
			 EXPECT_EQ(line.action, Action::kRun);
			 EXPECT_FALSE(line.recover);
			 EXPECT_FALSE(line.kit.has_value());
			 EXPECT_TRUE(line.sync.connectPorts);
			 EXPECT_EQ(line.sync.pulsesPerBeat, 4);
			 EXPECT_EQ(line.sync.linkQuantum, 4);
			 EXPECT_EQ(line.sync.midiChannel, 10);
			 EXPECT_TRUE(line.files.empty());
		 }},
		{{"--recover", "--kit", "/kits/808", "--link", "--link-start-stop", "--link-quantum", "16",
			 "--pulses-per-beat", "96", "--midi-channel", "1", "--midi-clock-always",
			 "--no-connect", "--jack-tracks", "--jack-transport", "--midi-mute-notes",
			 "--midi-clock-in"},
			[](const CommandLine& line) {
				EXPECT_EQ(line.action, Action::kRun);
				EXPECT_TRUE(line.recover);
				EXPECT_EQ(line.kit.value_or(""), "/kits/808");
				const SyncOptions& sync = line.sync;
				EXPECT_TRUE(sync.link && sync.linkStartStop && sync.midiClockAlways
					&& sync.jackTracks && sync.jackTransport && sync.midiMuteNotes
					&& sync.midiClockIn);
				EXPECT_FALSE(sync.connectPorts);
				EXPECT_EQ(sync.linkQuantum, 16);
				EXPECT_EQ(sync.pulsesPerBeat, 96);
				EXPECT_EQ(sync.midiChannel, 1);
			}},
		// Leading the transport's bars means following it too.
		{{"--jack-timebase"}, [](const CommandLine& line) {
			 EXPECT_TRUE(line.sync.jackTimebase);
			 EXPECT_TRUE(line.sync.jackTransport);
		 }},
		// "=" joins a value; the last of an option given twice counts.
		{{"--link-quantum=8", "--midi-channel", "3", "--midi-channel=5", "--kit="},
			[](const CommandLine& line) {
				EXPECT_EQ(line.sync.linkQuantum, 8);
				EXPECT_EQ(line.sync.midiChannel, 5);
				EXPECT_EQ(line.kit.value_or("none"), "");
			}},
		// The program's options end at its first file; "-" is a file; names are bytes.
		{{"--recover", "caf\xE9.wav", "--link", "-", "d\xE9j\xE0.klapo"},
			[](const CommandLine& line) {
				EXPECT_TRUE(line.recover);
				EXPECT_FALSE(line.sync.link);
				EXPECT_EQ(line.files, (std::vector<std::string>{"caf\xE9.wav", "--link", "-",
					"d\xE9j\xE0.klapo"}));
			}},
		{{"--", "--link", "--"}, [](const CommandLine& line) {
			 EXPECT_EQ(line.action, Action::kRun);
			 EXPECT_FALSE(line.sync.link);
			 EXPECT_EQ(line.files, (std::vector<std::string>{"--link", "--"}));
		 }},
		{{"--render", "out \xFF.wav", "--seconds", "1.5", "--stems", "st", "s\xE9.klapo",
			 "--midi", "m.mid", "--format", "float", "--progress-fd", "2"},
			[](const CommandLine& line) {
				ASSERT_EQ(line.action, Action::kRender);
				const RenderOptions& render = line.render;
				EXPECT_EQ(render.out, "out \xFF.wav");
				EXPECT_EQ(render.seconds, 1.5);
				EXPECT_EQ(render.pulses, -1);
				EXPECT_EQ(render.session, "s\xE9.klapo");
				EXPECT_TRUE(render.sounds.empty());
				EXPECT_EQ(render.stemFolder, "st");
				EXPECT_EQ(render.midiPath, "m.mid");
				EXPECT_TRUE(render.formatGiven);
				EXPECT_EQ(render.format, SoundFileFormat::kFloat);
				EXPECT_EQ(render.progressFd, 2);
			}},
		// A render's files and options mix up to "--"; a session after a sound is a sound.
		{{"--link", "--render", "-", "a.wav", "--pulses", "600000", "b.klapo", "--", "--c.wav"},
			[](const CommandLine& line) {
				ASSERT_EQ(line.action, Action::kRender);
				EXPECT_EQ(line.render.out, "-");
				EXPECT_EQ(line.render.pulses, 600000);
				EXPECT_FALSE(line.render.formatGiven);
				EXPECT_TRUE(line.render.session.empty());
				EXPECT_EQ(line.render.sounds,
					(std::vector<std::string>{"a.wav", "b.klapo", "--c.wav"}));
			}},
		// Help and version answer wherever they stand, unless a problem came first.
		{{"--link", "--render", "o.wav", "-h", "--bogus"},
			[](const CommandLine& line) { EXPECT_EQ(line.action, Action::kHelp); }},
		{{"-V", "--pulses-per-beat", "0"},
			[](const CommandLine& line) { EXPECT_EQ(line.action, Action::kVersion); }},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(Joined(c.args));
		const CommandLine line = Parse(c.args);
		EXPECT_EQ(line.problem, "");
		c.check(line);
	}
}

TEST(CommandLineParse, RefusesEachBadFormWithItsMessage)
{
	const std::string needs = "klapo: --render: ";
	struct Case {
		std::vector<std::string> args;
		std::string problem;
		bool usage;
	};
	const std::vector<std::string> nineSounds = {"--render", "o.wav", "1.wav", "2.wav", "3.wav",
		"4.wav", "5.wav", "6.wav", "7.wav", "8.wav", "9.wav"};
	const Case cases[] = {
		{{"--bogus", "--help"}, "klapo: unknown option --bogus", true},
		{{"-x"}, "klapo: unknown option -x", true},
		// Only whole names: a shortened one would change meaning as options are added.
		{{"--rec"}, "klapo: unknown option --rec", true},
		{{"--link-q", "4"}, "klapo: unknown option --link-q", true},
		{{"--link=yes"}, "klapo: unknown option --link=yes", true},
		{{"--pulses-per-beat"}, "klapo: --pulses-per-beat needs a whole number from 1 to 96", false},
		{{"--pulses-per-beat", "97"}, "klapo: --pulses-per-beat needs a whole number from 1 to 96",
			false},
		{{"--pulses-per-beat", "--link"},
			"klapo: --pulses-per-beat needs a whole number from 1 to 96", false},
		{{"--midi-channel", "10x"}, "klapo: --midi-channel needs a whole number from 1 to 16", false},
		{{"--link-quantum="}, "klapo: --link-quantum needs a whole number from 1 to 16", false},
		{{"--kit"}, "klapo: --kit needs a drum kit (a folder with a drumkit.xml)", false},
		{{"--seconds", "1", "s.klapo"}, "klapo: --seconds goes with --render", true},
		{{"--render"}, needs + "the file to write comes first", true},
		{{"--render", "--seconds", "1", "s.klapo"}, needs + "the file to write comes first", true},
		{{"--render", ""}, needs + "the file to write comes first", true},
		{{"--render", "o.wav"}, needs + "a session or sound files to render are missing", true},
		{{"--render", "o.wav", "--pulses"}, needs + "a value is missing after: --pulses", true},
		{{"--render", "o.wav", "--seconds", "0", "s.klapo"},
			needs + "seconds must be above 0 and at most 600: 0", true},
		{{"--render", "o.wav", "--seconds", "nan", "s.klapo"},
			needs + "seconds must be above 0 and at most 600: nan", true},
		{{"--render", "o.wav", "--pulses", "600001", "s.klapo"},
			needs + "pulses must be a whole number from 1 to 600000: 600001", true},
		{{"--render", "o.wav", "--format", "mp3", "s.klapo"},
			needs + "no such format (" + kSoundFileFormatNames + "): mp3", true},
		{{"--render", "o.wav", "--progress-fd", "-1", "s.klapo"},
			needs + "--progress-fd needs an open file descriptor: -1", true},
		{{"--render", "o.wav", "--progress-fd", "65535", "--progress-fd", "2", "s.klapo"},
			needs + "--progress-fd needs an open file descriptor: 65535", true},
		{{"--render", "o.wav", "--seconds", "1", "--pulses", "4", "s.klapo"},
			needs + "give --seconds or --pulses, not both", true},
		{{"--render", "o.wav", "s.klapo", "a\xE9.wav"},
			needs + "a session is rendered alone: a\xE9.wav", true},
		{nineSounds, needs + "at most eight sound files, one per track", true},
		{{"--render", "o.wav", "--loud", "s.klapo"}, needs + "unknown option: --loud", true},
		{{"--render", "o.wav", "--link", "s.klapo"}, needs + "not an option of a render: --link",
			true},
		{{"--render", "o.wav", "--render", "p.wav"}, needs + "not an option of a render: --render",
			true},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(Joined(c.args));
		const CommandLine line = Parse(c.args);
		EXPECT_EQ(line.action, Action::kRefused);
		EXPECT_EQ(line.problem, c.problem);
		EXPECT_EQ(line.usage, c.usage);
	}
}

// A session is known by its name's last bytes alone, in either case, whatever comes before them.
TEST(SessionFileName, EndsInDotKlapo)
{
	struct Case {
		const char* name;
		bool session;
		const char* called;  // WithoutSessionEnding
	};
	const Case cases[] = {
		{"song.klapo", true, "song"},
		{"/music/d\xE9j\xE0 vu.klapo", true, "/music/d\xE9j\xE0 vu"},
		{".klapo", true, ".klapo"},
		{"song.KLAPO", true, "song"},
		{"song.klapo.wav", false, "song.klapo.wav"},
		{"klapo", false, "klapo"},
		{"", false, ""},
	};
	for (const Case& c : cases) {
		EXPECT_EQ(IsSessionFileName(c.name), c.session) << c.name;
		EXPECT_EQ(WithoutSessionEnding(c.name), c.called) << c.name;
	}
}

// What --help and the man page say comes from the same table: neither may leave one out.
TEST(CommandLineParse, HelpAndTheManPageNameEveryOption)
{
	char* text = nullptr;
	size_t size = 0;
	FILE* stream = open_memstream(&text, &size);
	ASSERT_NE(stream, nullptr);
	PrintUsage(stream);
	fclose(stream);
	const std::string help(text, size);
	free(text);

	std::ifstream file(KLAPO_MAN_PAGE);
	ASSERT_TRUE(file.is_open()) << KLAPO_MAN_PAGE;
	std::vector<std::vector<std::string>> manOptions;  // the words of each .B, .BI, .BR line
	for (std::string row; std::getline(file, row);) {
		std::istringstream words(row);
		std::vector<std::string> split;
		for (std::string word; words >> word;)
			split.push_back(word);
		if (!split.empty() && split[0].rfind(".B", 0) == 0)
			manOptions.push_back(split);
	}
	const auto inManPage = [&](const std::string& name) {
		std::string escaped;
		for (char c : name)
			escaped += c == '-' ? std::string("\\-") : std::string(1, c);
		for (const std::vector<std::string>& words : manOptions) {
			if (std::find(words.begin() + 1, words.end(), escaped) != words.end())
				return true;
		}
		return false;
	};
	for (const CommandLineOption& option : CommandLineOptions()) {
		std::string shown = std::string("--") + option.name;
		SCOPED_TRACE(shown);
		if (option.shortName != 0) {
			const std::string shortName = std::string("-") + option.shortName;
			EXPECT_TRUE(inManPage(shortName));
			shown = shortName + ", " + shown;
		}
		if (option.argument != nullptr)
			shown += std::string(" ") + option.argument;
		EXPECT_NE(help.find("\n  " + shown + " "), std::string::npos) << help;
		EXPECT_TRUE(inManPage(std::string("--") + option.name));
	}
}

struct Result {
	int status;
	std::string out;
};

// `out` is the standard output, or with `errors` the standard error.
Result RunKlapo(const std::string& args, bool errors = false)
{
	const testsupport::CommandResult run = testsupport::run_command(std::string(KLAPO_BINARY)
		+ " " + args + (errors ? " 2>&1 >/dev/null" : " 2>/dev/null"));
	return {run.status, run.out};
}

TEST(CommandLine, HelpAndVersionAnswerOnStandardOutput)
{
	// No display is needed for these: they must not start the application.
	setenv("DISPLAY", ":9999", 1);

	for (const char* option : {"--help", "-h"}) {
		Result help = RunKlapo(option);
		EXPECT_EQ(help.status, 0) << option;
		EXPECT_EQ(help.out.rfind("usage: klapo", 0), 0u) << help.out;
	}
	// The options of sessions, Link and JACK and the scale are all named.
	const std::string help = RunKlapo("--help").out;
	for (const char* name : {"session.klapo", "--recover", "--link", "--link-start-stop",
			 "--link-quantum N", "--pulses-per-beat P", "--no-connect", "--jack-tracks", "--jack-transport",
			 "--jack-timebase", "KLAPO_SCALE", "F1"})
		EXPECT_NE(help.find(name), std::string::npos) << name;
	for (const char* option : {"--version", "-V"}) {
		Result version = RunKlapo(option);
		EXPECT_EQ(version.status, 0) << option;
		EXPECT_EQ(version.out, std::string("klapo ") + KLAPO_VERSION_TEXT + "\n");
	}

	Result unknown = RunKlapo("--bogus");
	EXPECT_EQ(unknown.status, 2);
	EXPECT_EQ(unknown.out, "");

	// A beat of no pulses, of too many, or of something else: said why, nothing started.
	for (const char* bad : {"--pulses-per-beat", "--pulses-per-beat 0", "--pulses-per-beat 97",
			 "--pulses-per-beat 4x", "--pulses-per-beat -3"}) {
		Result result = RunKlapo(bad, true);
		EXPECT_EQ(result.status, 2) << bad;
		EXPECT_EQ(result.out, "klapo: --pulses-per-beat needs a whole number from 1 to 96\n")
			<< bad;
	}
	for (const char* bad : {"--midi-channel", "--midi-channel 0", "--midi-channel 17",
			 "--midi-channel 10x"}) {
		Result result = RunKlapo(bad, true);
		EXPECT_EQ(result.status, 2) << bad;
		EXPECT_EQ(result.out, "klapo: --midi-channel needs a whole number from 1 to 16\n") << bad;
	}
	EXPECT_NE(help.find("--midi-channel N"), std::string::npos);
	EXPECT_NE(help.find("--midi-clock-always"), std::string::npos);
	for (const char* bad : {"--link-quantum", "--link-quantum 0", "--link-quantum 17"}) {
		Result result = RunKlapo(bad, true);
		EXPECT_EQ(result.status, 2) << bad;
		EXPECT_EQ(result.out, "klapo: --link-quantum needs a whole number from 1 to 16\n")
			<< bad;
	}
}

TEST(CommandLine, AnUnknownBackEndNameListsTheNamesAndEndsWithStatusTwo)
{
	setenv("DISPLAY", ":9999", 1);
	struct Case {
		const char* variable;
		std::vector<const char*> names;
	};
	for (const Case& c : {Case{"KLAPO_DISPLAY", {"sdl", "headless"}},
			 Case{"KLAPO_AUDIO", {"sdl", "jack", "offline", "null"}}}) {
		setenv(c.variable, "bogus", 1);
		Result result = RunKlapo("", true);
		unsetenv(c.variable);
		EXPECT_EQ(result.status, 2) << c.variable;
		EXPECT_EQ(result.out.rfind(std::string(c.variable) + "=bogus: no such back end", 0), 0u)
			<< result.out;
		for (const char* name : c.names)
			EXPECT_NE(result.out.find(std::string("\n  ") + name + " "), std::string::npos)
				<< c.variable << " " << name << "\n" << result.out;
	}
}

TEST(CommandLine, WithoutADisplayItFailsAndLeavesTheSettingsAlone)
{
	unsetenv("DISPLAY");
	unsetenv("WAYLAND_DISPLAY");
	unsetenv("SDL_VIDEODRIVER");
	unsetenv("KLAPO_DISPLAY");
	setenv("SDL_AUDIODRIVER", "dummy", 1);
	char pattern[] = "/tmp/klapo-no-display-XXXXXX";
	ASSERT_NE(mkdtemp(pattern), nullptr);
	std::string config = pattern;
	setenv("XDG_CONFIG_HOME", config.c_str(), 1);
	std::string settings = config + "/KlapoPrefs";

	// No settings yet: none are made. Old settings: kept as they are.
	for (bool old : {false, true}) {
		SCOPED_TRACE(old ? "old settings" : "no settings");
		if (old)
			std::ofstream(settings) << "the frames of a run with a display";
		Result run = RunKlapo("");
		EXPECT_EQ(run.status, 1);
		EXPECT_NE(run.out.find("couldn't open the display: "), std::string::npos) << run.out;
		std::ifstream file(settings);
		std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
		EXPECT_EQ(file.is_open(), old);
		EXPECT_EQ(content, old ? "the frames of a run with a display" : "");
	}
	std::filesystem::remove_all(config);
}

}  // namespace
