// klapo --render --stems: one float file per track that sounds, each that track's share of the
// mix, adding up to the mix before it is clipped.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <cmath>
#include <algorithm>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <sndfile.h>

#include <OS.h>

#include "ExportFixtures.h"
#include "SessionFile.h"
#include "SessionState.h"
#include "SoundFixtures.h"
#include "RenderProgram.h"
#include "SpawnProgram.h"
#include "StemFiles.h"

namespace {

using Outcome = testsupport::RenderOutcome;

Outcome RunKlapo(const std::string& args)
{
	return testsupport::run_program_errors(KLAPO_BINARY, args);
}

std::vector<float> ReadFloats(const std::string& path, SF_INFO* info)
{
	*info = SF_INFO{};
	std::vector<float> frames;
	SNDFILE* file = sf_open(path.c_str(), SFM_READ, info);
	if (file == nullptr)
		return frames;
	frames.resize((size_t)(info->frames * info->channels));
	sf_readf_float(file, frames.data(), info->frames);
	sf_close(file);
	return frames;
}

pid_t StartRender(const std::vector<std::string>& args, const std::string& log,
	int progress = -1, rlim_t fileLimit = 0)
{
	return testsupport::start_render(KLAPO_BINARY, args, log, progress, fileLimit);
}

std::string Bytes(const std::string& path)
{
	std::string bytes;
	if (FILE* file = fopen(path.c_str(), "rb")) {
		char buffer[4096];
		for (size_t got; (got = fread(buffer, 1, sizeof(buffer), file)) > 0;)
			bytes.append(buffer, got);
		fclose(file);
	}
	return bytes;
}

std::set<std::string> FilesIn(const std::string& folder)
{
	std::set<std::string> names;
	for (const auto& entry : std::filesystem::directory_iterator(folder))
		names.insert(entry.path().filename());
	return names;
}

TEST(Stems, EachTrackThatSoundsGetsItsShareAndTheyAddUpToTheMix)
{
	TempFolder folder;
	const SessionState state = RandomSession(folder, 20270103);
	const std::string session = folder.Path("random.klapo");
	std::string reason;
	ASSERT_EQ(WriteSessionFile(session.c_str(), state, &reason), B_OK) << reason;
	const std::string stems = folder.Path("stems");
	const std::string mix = folder.Path("mix.wav");
	const Outcome run = RunKlapo(
		"--render " + mix + " --format float --pulses 400 --stems " + stems + " " + session);
	ASSERT_EQ(run.status, 0) << run.errors;

	std::set<std::string> expected;
	for (int32 t = 0; t < 6; t++)
		expected.insert(StemFiles::NameFor(t, state.tracks[t].sound));
	EXPECT_EQ(FilesIn(stems), expected);
	EXPECT_TRUE(expected.count("0-sound0.wav") == 1);

	SF_INFO mixInfo;
	const std::vector<float> mixed = ReadFloats(mix, &mixInfo);
	ASSERT_GT(mixInfo.frames, 44100 / 2);
	ASSERT_EQ(mixInfo.channels, 2);
	std::vector<double> sum(mixed.size(), 0.0);
	for (const std::string& name : expected) {
		SF_INFO info;
		const std::vector<float> stem = ReadFloats(stems + "/" + name, &info);
		ASSERT_EQ(info.frames, mixInfo.frames) << name;
		EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT) << name;
		for (size_t i = 0; i < stem.size(); i++)
			sum[i] += stem[i];
	}
	int64 clipped = 0;
	double worst = 0;
	for (size_t i = 0; i < mixed.size(); i++) {
		if (std::fabs(mixed[i]) < 1.0f) {
			worst = std::fmax(worst, std::fabs(sum[i] - mixed[i]));
		} else {
			// The mix is clipped there; the stems are not.
			clipped++;
			EXPECT_GE(sum[i] * mixed[i], 1.0 - 1e-6) << i;
		}
	}
	EXPECT_LE(worst, 1e-6);
	EXPECT_GT(clipped, 0) << "the session should be loud enough to clip the mix";

	// Asking for stems changes the mix by rounding only: a voice whose passes overlap is summed
	// on its own first, as on JACK's track outputs.
	const std::string alone = folder.Path("alone.wav");
	ASSERT_EQ(RunKlapo("--render " + alone + " --format float --pulses 400 " + session).status, 0);
	SF_INFO aloneInfo;
	const std::vector<float> plain = ReadFloats(alone, &aloneInfo);
	ASSERT_EQ(plain.size(), mixed.size());
	double moved = 0;
	for (size_t i = 0; i < plain.size(); i++)
		moved = std::fmax(moved, std::fabs((double)plain[i] - mixed[i]));
	EXPECT_LE(moved, 1e-6);
}

TEST(Stems, NeverReplaceAFileAndNeedAFolder)
{
	TempFolder folder;
	write_sine(folder.Path("kick.wav"), 100.0, 4000);
	const std::string stems = folder.Path("stems");
	ASSERT_EQ(mkdir(stems.c_str(), 0755), 0);
	ASSERT_TRUE(write_bytes(stems + "/0-kick.wav", "mine"));
	const std::string mix = folder.Path("mix.wav");
	Outcome run = RunKlapo(
		"--render " + mix + " --seconds 0.1 --stems " + stems + " " + folder.Path("kick.wav"));
	EXPECT_EQ(run.status, 1);
	EXPECT_NE(run.errors.find("0-kick.wav is already there"), std::string::npos) << run.errors;
	struct stat info;
	EXPECT_NE(stat(mix.c_str(), &info), 0);

	run = RunKlapo("--render " + mix + " --seconds 0.1 --stems " + folder.Path("kick.wav") + " "
		+ folder.Path("kick.wav"));
	EXPECT_EQ(run.status, 1);
	EXPECT_NE(run.errors.find("is not a folder"), std::string::npos) << run.errors;
}

// The stems are encoded into temporaries in their folder as the render goes (a long render's
// memory stays flat), each under its name only once complete: a render ended half way, or one
// whose stem can't be written (a full disk, here a limit on the size of a file), leaves the
// folder as it was.
TEST(Stems, StreamedIntoTheirFolderTheyAppearOnlyWhenComplete)
{
	TempFolder folder;
	TempFolder logs;
	const SessionState state = RandomSession(folder, 20270104);
	const std::string session = folder.Path("random.klapo");
	ASSERT_EQ(WriteSessionFile(session.c_str(), state, nullptr), B_OK);
	const std::string stems = folder.Path("stems");
	ASSERT_EQ(mkdir(stems.c_str(), 0755), 0);
	const std::string mix = folder.Path("mix.wav");
	const std::string log = logs.Path("errors");

	// The progress pipe is full: the render stops at its first progress line, its first frames
	// in the temporaries.
	int progress[2];
	ASSERT_EQ(pipe2(progress, O_CLOEXEC), 0);
	ASSERT_GT(fcntl(progress[1], F_SETPIPE_SZ, 4096), 0);
	ASSERT_EQ(fcntl(progress[1], F_SETFL, O_NONBLOCK), 0);
	while (write(progress[1], "x", 1) == 1) {
	}
	ASSERT_EQ(errno, EAGAIN);
	ASSERT_EQ(fcntl(progress[1], F_SETFL, 0), 0);
	pid_t render = StartRender({mix, "--seconds", "600", "--stems", stems, "--progress-fd", "3",
		session}, log, progress[1]);
	ASSERT_GT(render, 0);
	close(progress[1]);
	std::set<std::string> temporaries;
	int status = 0;
	const bigtime_t deadline = system_time() + 30000000;
	while (temporaries.size() < 6 && system_time() < deadline) {
		ASSERT_EQ(waitpid(render, &status, WNOHANG), 0) << Bytes(log);
		temporaries.clear();
		for (const std::string& name : FilesIn(stems)) {
			struct stat info;
			if (stat((stems + "/" + name).c_str(), &info) == 0 && info.st_size > 1024)
				temporaries.insert(name);
		}
		usleep(2000);
	}
	if (temporaries.size() < 6) {
		kill(render, SIGKILL);
		waitpid(render, &status, 0);
		FAIL() << "the render streamed no stems into their folder";
	}
	// The six tracks with a sound that is not muted each write into their own temporary.
	for (int32 t = 0; t < 6; t++) {
		const std::string name = StemFiles::NameFor(t, state.tracks[t].sound);
		EXPECT_EQ(std::count_if(temporaries.begin(), temporaries.end(), [&](const std::string& n) {
			return n.rfind(name + ".", 0) == 0; }), 1) << name;
	}
	kill(render, SIGTERM);
	ASSERT_EQ(waitpid(render, &status, 0), render);
	close(progress[0]);
	EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
	EXPECT_TRUE(FilesIn(stems).empty());

	// A stem takes 8 bytes a frame and a 16-bit mix 4: a stem meets the limit first.
	render = StartRender({mix, "--seconds", "60", "--format", "wav16", "--stems", stems,
		session}, log, -1, 65536);
	ASSERT_GT(render, 0);
	ASSERT_EQ(waitpid(render, &status, 0), render);
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << Bytes(log);
	EXPECT_NE(Bytes(log).find("klapo: --stems: " + stems + "/"), std::string::npos) << Bytes(log);
	EXPECT_NE(Bytes(log).find(std::string(".wav: can't write ") + stems + "/"), std::string::npos)
		<< Bytes(log);
	EXPECT_NE(Bytes(log).find(strerror(EFBIG)), std::string::npos) << Bytes(log);
	// Said once, as what stopped the render; the mix's encoder was not at fault.
	EXPECT_EQ(Bytes(log).find("can't encode"), std::string::npos) << Bytes(log);
	EXPECT_TRUE(FilesIn(stems).empty());
	struct stat info;
	EXPECT_NE(stat(mix.c_str(), &info), 0);
}

}  // namespace
