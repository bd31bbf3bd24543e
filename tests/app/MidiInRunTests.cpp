// The program on the SDL sound device of a machine without an ALSA sequencer (as here and on CI):
// it says so in one line and runs on exactly as before.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "SpawnProgram.h"

namespace {

std::string ReadAll(const std::string& path)
{
	std::ifstream in(path);
	return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Until `text` is in the file, for at most 20 s.
bool WaitForText(const std::string& path, const std::string& text)
{
	const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
	while (ReadAll(path).find(text) == std::string::npos) {
		if (std::chrono::steady_clock::now() > limit)
			return false;
		usleep(10000);
	}
	return true;
}

TEST(MidiInRun, WithoutASequencerTheSdlDeviceSaysSoOnceAndNothingElseChanges)
{
	if (std::filesystem::exists("/dev/snd/seq"))
		GTEST_SKIP() << "this machine has an ALSA sequencer";
	char pattern[] = "/tmp/klapo-no-seq-XXXXXX";
	ASSERT_NE(mkdtemp(pattern), nullptr);
	const std::string folder = pattern;
	setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
	setenv("XDG_STATE_HOME", folder.c_str(), 1);
	setenv("KLAPO_DISPLAY", "headless", 1);
	setenv("KLAPO_AUDIO", "sdl", 1);
	setenv("SDL_AUDIODRIVER", "dummy", 1);
	const std::string outPath = folder + "/out.txt";
	FILE* out = fopen(outPath.c_str(), "w");
	ASSERT_NE(out, nullptr);
	const pid_t pid = testsupport::spawn_program(KLAPO_BINARY, {}, fileno(out));
	fclose(out);
	ASSERT_GT(pid, 0);
	const std::string line = "midi in: no ALSA sequencer\n";
	EXPECT_TRUE(WaitForText(outPath, line)) << ReadAll(outPath);
	kill(pid, SIGTERM);
	int status = 0;
	ASSERT_EQ(waitpid(pid, &status, 0), pid);
	unsetenv("KLAPO_DISPLAY");
	unsetenv("KLAPO_AUDIO");
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
	// What a first run without settings always printed, and the line once.
	EXPECT_EQ(ReadAll(outPath), "couldn't open settings file...\n" + line);
	EXPECT_TRUE(std::filesystem::exists(folder + "/KlapoPrefs"));
	std::filesystem::remove_all(folder);
}

}  // namespace
