// The program's own options, answered before any window opens.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "SpawnProgram.h"

namespace {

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
