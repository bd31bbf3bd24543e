// klapo --render --stems: one float file per track that sounds, each that track's share of the
// mix, adding up to the mix before it is clipped.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <sndfile.h>

#include "ExportFixtures.h"
#include "SessionFile.h"
#include "SessionState.h"
#include "SoundFixtures.h"
#include "SpawnProgram.h"
#include "StemFiles.h"

namespace {

struct Outcome {
	int status;
	std::string errors;
};

Outcome RunKlapo(const std::string& args)
{
	const testsupport::CommandResult run = testsupport::run_command(
		std::string(KLAPO_BINARY) + " " + args + " 2>&1 >/dev/null");
	return {run.status, run.out};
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

}  // namespace
