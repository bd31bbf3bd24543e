// The program's own options, answered before any window opens.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

struct Result {
	int status;
	std::string out;
};

Result RunKlapo(const std::string& args)
{
	std::string command = std::string(KLAPO_BINARY) + " " + args + " 2>/dev/null";
	Result result{-1, ""};
	FILE* pipe = popen(command.c_str(), "r");
	if (pipe == nullptr)
		return result;
	char buffer[512];
	size_t got;
	while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
		result.out.append(buffer, got);
	int status = pclose(pipe);
	result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	return result;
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
	for (const char* option : {"--version", "-V"}) {
		Result version = RunKlapo(option);
		EXPECT_EQ(version.status, 0) << option;
		EXPECT_EQ(version.out, std::string("klapo ") + KLAPO_VERSION_TEXT + "\n");
	}

	Result unknown = RunKlapo("--bogus");
	EXPECT_EQ(unknown.status, 2);
	EXPECT_EQ(unknown.out, "");
}

}  // namespace
