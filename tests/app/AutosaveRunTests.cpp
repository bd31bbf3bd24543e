// The program's state folder from outside: a start that never opens its windows writes nothing
// there, and without XDG_STATE_HOME and HOME the program keeps no autosave and says so once.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "SpawnProgram.h"

namespace {

class StateFolder {
public:
	StateFolder()
	{
		char pattern[] = "/tmp/klapo-state-XXXXXX";
		if (mkdtemp(pattern) != nullptr)
			fPath = pattern;
	}
	~StateFolder() { std::filesystem::remove_all(fPath); }
	const std::string& Path() const { return fPath; }

private:
	std::string fPath;
};

std::vector<std::string> Everything(const std::string& folder)
{
	std::vector<std::string> found;
	for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
		found.push_back(entry.path().string());
	return found;
}

void WriteSound(const std::string& path)
{
	// 0.1 s of a quiet square wave, mono 16-bit at 44100 Hz.
	std::ofstream out(path, std::ios::binary);
	auto put = [&](uint32_t value, int bytes) {
		for (int i = 0; i < bytes; i++)
			out.put((char)((value >> (8 * i)) & 0xff));
	};
	const uint32_t frames = 4410;
	out << "RIFF";
	put(36 + frames * 2, 4);
	out << "WAVEfmt ";
	put(16, 4), put(1, 2), put(1, 2), put(44100, 4), put(88200, 4), put(2, 2), put(16, 2);
	out << "data";
	put(frames * 2, 4);
	for (uint32_t i = 0; i < frames; i++)
		put((uint32_t)(int16_t)((i / 50) % 2 ? 3000 : -3000) & 0xffff, 2);
}

// Reads the program's standard output until it holds `wanted` (true) or ends or 20 s pass.
bool ReadUntil(int fd, const std::string& wanted, std::string* out)
{
	using Clock = std::chrono::steady_clock;
	const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
	while (out->find(wanted) == std::string::npos) {
		auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
		if (left.count() <= 0)
			return false;
		pollfd ready = {fd, POLLIN, 0};
		if (poll(&ready, 1, (int)left.count() + 1) <= 0)
			continue;
		char buffer[512];
		ssize_t got = read(fd, buffer, sizeof(buffer));
		if (got <= 0)
			return false;
		out->append(buffer, (size_t)got);
	}
	return true;
}

void ReadToEnd(int fd, std::string* out)
{
	char buffer[512];
	ssize_t got;
	while ((got = read(fd, buffer, sizeof(buffer))) > 0)
		out->append(buffer, (size_t)got);
}

TEST(AutosaveRun, AStartWithoutADisplayWritesNoState)
{
	StateFolder state;
	ASSERT_FALSE(state.Path().empty());
	// Beside the state folder, which stays empty.
	const std::string sound = state.Path() + ".wav";
	WriteSound(sound);
	unsetenv("DISPLAY");
	unsetenv("WAYLAND_DISPLAY");
	unsetenv("SDL_VIDEODRIVER");
	unsetenv("KLAPO_DISPLAY");
	setenv("SDL_AUDIODRIVER", "dummy", 1);
	setenv("XDG_STATE_HOME", state.Path().c_str(), 1);
	setenv("XDG_CONFIG_HOME", state.Path().c_str(), 1);

	// Twice: the second start would call the first one unclean if it had left a mark.
	for (int run = 0; run < 2; run++) {
		const testsupport::CommandResult result = testsupport::run_command(
			std::string(KLAPO_BINARY) + " '" + sound + "' 2>/dev/null");
		EXPECT_EQ(result.status, 1) << result.out;
		EXPECT_NE(result.out.find("couldn't open the display: "), std::string::npos) << result.out;
		EXPECT_EQ(result.out.find("did not end cleanly"), std::string::npos) << result.out;
		EXPECT_TRUE(Everything(state.Path()).empty()) << Everything(state.Path())[0];
	}
	std::filesystem::remove(sound);
}

TEST(AutosaveRun, WithNeitherStateHomeNorHomeItKeepsNoAutosaveAndSaysSoOnce)
{
	StateFolder work;
	ASSERT_FALSE(work.Path().empty());
	const std::string sound = work.Path() + "/kick.wav";
	WriteSound(sound);
	const bool rootHad = std::filesystem::exists("/.local/state/klapo");
	const char* home = getenv("HOME");
	const std::string savedHome = home != nullptr ? home : "";
	unsetenv("XDG_STATE_HOME");
	unsetenv("HOME");
	setenv("XDG_CONFIG_HOME", work.Path().c_str(), 1);
	setenv("KLAPO_DISPLAY", "headless", 1);
	setenv("KLAPO_AUDIO", "null", 1);

	int pipeFds[2];
	ASSERT_EQ(pipe(pipeFds), 0);
	// The sound loaded at start is a change: the quit would autosave it if it could.
	pid_t pid = testsupport::spawn_program(KLAPO_BINARY, {sound}, pipeFds[1], pipeFds[0]);
	close(pipeFds[1]);
	ASSERT_GT(pid, 0);
	const std::string line = "this run keeps no autosave: neither XDG_STATE_HOME nor HOME is set\n";
	std::string out;
	EXPECT_TRUE(ReadUntil(pipeFds[0], line, &out)) << out;
	kill(pid, SIGTERM);
	ReadToEnd(pipeFds[0], &out);
	close(pipeFds[0]);
	int status = 0;
	ASSERT_EQ(waitpid(pid, &status, 0), pid);
	unsetenv("KLAPO_DISPLAY");
	unsetenv("KLAPO_AUDIO");
	if (home != nullptr)
		setenv("HOME", savedHome.c_str(), 1);

	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
	EXPECT_EQ(out.find(line), out.rfind(line)) << out;
	EXPECT_EQ(out.find("autosave to"), std::string::npos) << out;
	EXPECT_EQ(std::filesystem::exists("/.local/state/klapo"), rootHad);
}

}  // namespace
